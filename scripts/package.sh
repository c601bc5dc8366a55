#!/usr/bin/env bash
# Builds the Debian package: build/helmscope_<version>_<arch>.deb.
#
# Only what the package holds is built (the programs, the shipped data, the manual pages, the
# icons), optimised with debug information as the "default" preset builds it; the tests and
# benchmarks are not. CPack installs that into a staging folder under /usr, strips the programs,
# finds the Debian libraries they link with dpkg-shlibdeps, and writes the package.
#   scripts/package.sh          build and package; prints the package's path last
# BUILD_DIR names another build folder (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# One build at a time on a shared machine (the lock is only taken where it exists).
if [ -e /work/.build.lock ]; then
  flock /work/.build.lock cmake --build "$build" -j"$(nproc)" --target helmscope_package_files
else
  cmake --build "$build" -j"$(nproc)" --target helmscope_package_files
fi

# A package of an earlier version or build is not mistaken for this one.
rm -f "$build"/helmscope_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >cpack.log) || {
  cat "$build/cpack.log" >&2
  exit 1
}
deb=$(ls "$build"/helmscope_*.deb)
echo "$deb"
