#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The cheap checks first: formatting and the direction of every include between modules.
bash scripts/check-format.sh
python3 scripts/check-layers.py
# The whole suite - unit, integration, offscreen and X11 GUI tests - built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, every warning an error): this run replaces one in a
# plain build. Pseudo-terminal and socket tests need no display; the whole suite runs where only
# the loopback interface exists, which proves that no test reaches beyond 127.0.0.1/::1.
bash scripts/asan.sh "$@"
# Every test of the build without the desktop program under ThreadSanitizer (build-tsan/).
bash scripts/tsan.sh
# Every fuzz target for FUZZ_SECONDS (10 s here; scripts/fuzz.sh alone runs 30 s) each under ASan
# and UBSan (its own build in build-fuzz/); the suites above also replay their saved inputs.
FUZZ_SECONDS="${FUZZ_SECONDS:-10}" bash scripts/fuzz.sh
# The Debian package from the programs alone, optimised as shipped (build/, no tests), then
# checked as installed.
bash scripts/package.sh
bash scripts/check-package.sh
# The user guide's pictures from the packaged build's desktop program (kept out of the repository).
bash scripts/make-screenshots.sh build/screenshots
