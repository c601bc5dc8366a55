#!/usr/bin/env bash
# Configures and builds into build/ (the "default" preset; "ci", every warning an error, when CI is
# set). The preset is applied on every run, so -Werror always follows it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache entries are shared between checkouts in different folders (CI clones afresh).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
preset=default
[ -n "${CI:-}" ] && preset=ci
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
