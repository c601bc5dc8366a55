#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Idempotent: quiet and quick
# when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3 clang-format
  qt6-base-dev qt6-charts-dev libgl-dev
  # Qt Charts' CMake package needs Qt's OpenGL one, which qt6-charts-dev does not pull in.
  libqt6opengl6-dev
  libpugixml-dev libasio-dev nlohmann-json3-dev libsqlite3-dev libpodofo-dev
  libcurl4-openssl-dev libzip-dev python3-pyftpdlib libfast-float-dev libmodbus-dev
  # The MQTT relay (libmosquitto) and the broker and clients its tests run against.
  libmosquitto-dev mosquitto mosquitto-clients
  # The office historian: PostgreSQL's client library, and the server its tests start a throw-away
  # cluster of (initdb in a temporary folder; the system's own cluster is never used).
  libpq-dev postgresql
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2
  # Report tests read the produced documents back and build a test template.
  python3-docx zip unzip
  # GUI tests that go through a real X server's input path, and the comma-decimal locale the
  # dialogs are tested under.
  xvfb xauth xdotool locales
  # The desktop's "open this file" (xdg-open), which the tests drive with a viewer of their own.
  xdg-utils
  # The tests run in a network namespace with only the loopback interface (unshare, ip).
  util-linux iproute2
  # Fuzz targets: libFuzzer with ASan and UBSan (scripts/fuzz.sh).
  clang
  # The LAS export is read back with an independent reader from the npm registry.
  nodejs
  # The graph export's PDF is checked and drawn by tools not written here.
  qpdf poppler-utils
  # The Debian package: its runtime dependencies (dpkg-shlibdeps, file), the icon's PNG sizes
  # (rsvg-convert), and the checkers of the package, its desktop entry, metadata and manual pages.
  dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream shared-mime-info man-db
  # The user guide's pictures: the screen of the virtual X server (import).
  imagemagick
  # The file manager's view of the file types (gio), and a private session bus for the desktop
  # colour-scheme test (dbus-daemon).
  libglib2.0-bin dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale with a decimal comma, so the dialogs' number tests run instead of skipping.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the de_DE.UTF-8 locale"
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null
fi

# The LAS reader of the export tests (las-js, pinned by its lock file).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -d "$root/tests/tools/las-reader/node_modules/las-js" ]; then
  echo "Installing the LAS reader for the tests (npm ci)"
  npm ci --prefix "$root/tests/tools/las-reader" --no-audit --no-fund --silent
fi
