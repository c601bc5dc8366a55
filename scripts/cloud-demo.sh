#!/usr/bin/env bash
# A logger behind the Stravik cloud, on loopback only: the logger simulator, the cloud simulator in
# front of it (directory and relay), the directory listed and a few seconds recorded through the
# relay with helmscope-cli, in a throw-away home folder whose primaryServer points at the
# simulators. With a display, the desktop program then opens on that home: Acquisition >
# "From Stravik Cloud..." shows the same companies and boxes (password of the boxes: "secret").
#   HELMSCOPE_DEMO_SECONDS  length of the recording (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null

bin=build
home=$(mktemp -d /tmp/helmscope-cloud-demo-XXXXXX)
export HELMSCOPE_HOME="$home"
cli="$bin/tools/cli/helmscope-cli"

# Both simulators bind 127.0.0.1 on ports the system assigns and print them.
"$bin/tools/logger-sim/helmscope-logger-sim" >"$home/logger.out" 2>"$home/logger.err" &
logger=$!
trap 'kill $logger ${cloud:-} 2>/dev/null || true' EXIT
wait_for() {  # FILE WORD: the value printed after WORD
  for _ in $(seq 1 50); do
    value=$(awk -v w="$2" '$1 == w { print $2 }' "$1")
    [ -n "$value" ] && { echo "$value"; return; }
    sleep 0.1
  done
  echo "A simulator did not start; see $home" >&2
  exit 1
}
live=$(wait_for "$home/logger.out" live)
"$bin/tools/cloud-sim/helmscope-cloud-sim" --logger "127.0.0.1:$live" >"$home/cloud.out" 2>"$home/cloud.err" &
cloud=$!
directory=$(wait_for "$home/cloud.out" directory)
relay=$(wait_for "$home/cloud.out" relay)
echo "Logger simulator 127.0.0.1:$live; cloud directory http://127.0.0.1:$directory, relay 127.0.0.1:$relay"

echo "--- helmscope-cli cloud companies"
"$cli" cloud companies --directory "http://127.0.0.1:$directory"
echo "--- helmscope-cli cloud boxes 7"
"$cli" cloud boxes 7 --directory "http://127.0.0.1:$directory"
echo "--- helmscope-cli record through the relay (box TS1001)"
"$cli" record --source "cloud://127.0.0.1:$relay?company=7&box=TS1001&password=secret" \
  --seconds "${HELMSCOPE_DEMO_SECONDS:-5}" | grep -E '"kind":"(connected|header|files|stopped)"' | cut -c1-200

# The desktop program's settings: the simulated directory, and the relay's port.
"$cli" config set primaryServer directory "http://127.0.0.1:$directory" port "$relay" host 127.0.0.1 \
  companyId 7 serialNo TS1001 >/dev/null
echo "Home folder: $home (primaryServer points at the simulators)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the desktop program: Acquisition > \"From Stravik Cloud...\""
  "$bin/src/shell/helmscope" "$@"
fi
