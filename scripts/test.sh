#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The cheap checks first: formatting and the direction of every include between modules.
bash scripts/check-format.sh
python3 scripts/check-layers.py
bash scripts/build.sh
# Pseudo-terminal and socket tests need no display; GUI tests run offscreen. The whole suite runs
# where only the loopback interface exists, which proves that no test reaches beyond 127.0.0.1/::1.
bash scripts/loopback-only.sh ctest --test-dir build --output-on-failure -j2 "$@"
# The chart's data set under ThreadSanitizer (its own small build in build-tsan/, about 40 s).
bash scripts/tsan.sh
# Every fuzz target for FUZZ_SECONDS (10 s here; scripts/fuzz.sh alone runs 30 s) each under ASan
# and UBSan (its own build in build-fuzz/); the suite above also replays their saved inputs.
FUZZ_SECONDS="${FUZZ_SECONDS:-10}" bash scripts/fuzz.sh
# The Debian package from the programs alone (build/, no tests), then checked as installed.
bash scripts/package.sh
bash scripts/check-package.sh
# The user guide's pictures from the packaged build's desktop program (kept out of the repository).
bash scripts/make-screenshots.sh build/screenshots
