#!/usr/bin/env bash
# Builds the chart model's tests with ThreadSanitizer in build-tsan/ (only that target and what it
# links) and runs them: the data set's gate, one writer appending while several readers draw, and
# the comment lists, added to by the acquisition thread while the GUI thread reads and edits them;
# the overlay loader's reading and storing threads; the Advanced Graph's split reading.
#   scripts/tsan.sh [gtest options...]
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHELMSCOPE_BUILD_GUI=OFF -DHELMSCOPE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
fi
cmake --build build-tsan -j "$(nproc)" --target test_chart test_advgraph test_document
# halt_on_error: the first race fails the run with its report.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  build-tsan/tests/chart/test_chart "$@"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  build-tsan/tests/advgraph/test_advgraph --gtest_filter="EnvelopeRead*"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  build-tsan/tests/document/test_document --gtest_filter="OverlayBatch*:OverlayReader*"
