#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Idempotent: quiet and quick
# when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3 clang-format
  qt6-base-dev qt6-charts-dev libgl-dev
  libpugixml-dev libasio-dev nlohmann-json3-dev libsqlite3-dev libpodofo-dev
  libcurl4-openssl-dev libzip-dev python3-pyftpdlib
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
