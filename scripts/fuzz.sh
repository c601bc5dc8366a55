#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/fuzz_*.cpp) as a libFuzzer program with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer in build-fuzz/, then runs each for FUZZ_SECONDS (30 by default)
# from its saved inputs. Fails on the first finding (crash, sanitizer report, leak, time-out);
# the input that found it is left in build-fuzz/findings/NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
# CI explores from a fixed seed, so a run that passed passes again on the same code. FUZZ_SEED=N
# takes seed N; FUZZ_SEED=0, or any run outside CI, lets libFuzzer pick one at random.
seed="${FUZZ_SEED:-}"
[ -z "$seed" ] && [ -n "${CI:-}" ] && seed=1
seed_option=()
[ -n "$seed" ] && [ "$seed" != 0 ] && seed_option=(-seed="$seed")
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DHELMSCOPE_FUZZ=ON -DHELMSCOPE_BUILD_GUI=OFF -DHELMSCOPE_BUILD_BENCH=OFF >/dev/null
fi
# The targets are the files themselves: a new fuzz_NAME.cpp is picked up without a list here.
mapfile -t targets < <(find tests/fuzz -maxdepth 1 -name 'fuzz_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
# FUZZ_TARGETS="fuzz_a fuzz_b" runs only those (while working on one parser).
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"
failed=()
for t in "${targets[@]}"; do
  name="${t#fuzz_}"
  work="build-fuzz/corpus/$name"
  findings="build-fuzz/findings/$name"
  mkdir -p "$work" "$findings"
  # New inputs go to the work folder; the saved ones are read but never changed.
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds+=("tests/fuzz/corpus/$name")
  echo "fuzz: $t for ${seconds} s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/tests/fuzz/$t" "${seed_option[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=0 "$work" "${seeds[@]}" \
    >"build-fuzz/findings/$name.log" 2>&1; then
    echo "fuzz: $t FOUND A FAULT; see build-fuzz/findings/$name.log and the input in $findings/" >&2
    tail -n 30 "build-fuzz/findings/$name.log" >&2
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds} s each without a finding"
