#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job in a throw-away home folder:
# the logger simulator on loopback, and the desktop program (or, without a display, a headless
# recording of the simulator's job with helmscope-cli record).
#   HELMSCOPE_DEMO_SECONDS  length of the headless recording (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null

bin=build
home=$(mktemp -d /tmp/helmscope-demo-XXXXXX)
export HELMSCOPE_HOME="$home"

# The simulator binds to 127.0.0.1 on a port the system assigns and prints "live PORT".
simout="$home/simulator.out"
"$bin/tools/logger-sim/helmscope-logger-sim" >"$simout" 2>"$home/simulator.err" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 50); do
  port=$(sed -n 's/^live \([0-9]*\)$/\1/p' "$simout" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The logger simulator did not start:" >&2
  cat "$home/simulator.err" >&2
  exit 1
fi
echo "Logger simulator: 127.0.0.1:$port"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting Helmscope (home folder $home)"
  "$bin/src/helmscope" "$@"
  exit $?
fi

seconds=${HELMSCOPE_DEMO_SECONDS:-20}
echo "No display found: recording the simulator's job headless with helmscope-cli for $seconds s."
"$bin/tools/cli/helmscope-cli" record --source "tcp://127.0.0.1:$port" --home "$home" \
  --seconds "$seconds" --every 5 | tee "$home/events.jsonl"
echo "Files written:"
find "$home" -name '*.csv' -o -name '*.tdg' | sort | sed 's/^/  /'
echo "Home folder of this run: $home"
