#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (the "asan" preset, in
# build-asan/, assertions on) and runs the whole suite there: unit, integration and the GUI tests,
# in the loopback-only network namespace. The first report fails the run.
#   scripts/asan.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
cmake --preset asan >/dev/null
if [ -e /work/.build.lock ]; then
  flock /work/.build.lock cmake --build --preset asan -j "$(nproc)"
else
  cmake --build --preset asan -j "$(nproc)"
fi
supp="$PWD/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
bash scripts/loopback-only.sh ctest --test-dir build-asan --output-on-failure -j2 "$@"
