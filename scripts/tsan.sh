#!/usr/bin/env bash
# Builds everything but the desktop program with ThreadSanitizer (the "tsan" preset, in
# build-tsan/, assertions on) and runs every test of that build - the driver, the acquisition
# session, the network servers, the MQTT relay, the logger commands, WITS0, the alarm monitor, the
# chart's data set and the command line - in the loopback-only network namespace. The desktop's
# widget tests run under AddressSanitizer instead (scripts/asan.sh): Qt's own threads are not
# built with ThreadSanitizer and would report races that are not the program's.
#   scripts/tsan.sh [ctest options...]
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
cmake --preset tsan >/dev/null
if [ -e /work/.build.lock ]; then
  flock /work/.build.lock cmake --build --preset tsan -j "$(nproc)"
else
  cmake --build --preset tsan -j "$(nproc)"
fi
# halt_on_error: the first race fails its test with the report.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitizers/tsan.supp ${TSAN_OPTIONS:-}"
# Left out here, and run in the AddressSanitizer suite: the interrupt test sends a signal while a
# bench meter waits at most a second for its answer, and ThreadSanitizer hands a signal to the
# program only when the call it arrived in returns, so on a loaded machine the second can run out
# first.
bash scripts/loopback-only.sh ctest --test-dir build-tsan --output-on-failure -j2 \
  -E '^CommandLineInterrupt\.OneShotCommandsStopWhereverTheyWait$' "$@"
