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

# The simulator binds to 127.0.0.1 on ports the system assigns and prints "live PORT" and, for its
# configuration service, "config PORT"; the commands it receives are logged to a file.
simout="$home/simulator.out"
"$bin/tools/logger-sim/helmscope-logger-sim" --config --command-log "$home/logger-commands.jsonl" \
  >"$simout" 2>"$home/simulator.err" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
port=""
cport=""
for _ in $(seq 1 50); do
  port=$(sed -n 's/^live \([0-9]*\)$/\1/p' "$simout" | head -1)
  cport=$(sed -n 's/^config \([0-9]*\)$/\1/p' "$simout" | head -1)
  [ -n "$port" ] && [ -n "$cport" ] && break
  sleep 0.1
done
if [ -z "$port" ] || [ -z "$cport" ]; then
  echo "The logger simulator did not start:" >&2
  cat "$home/simulator.err" >&2
  exit 1
fi
echo "Logger simulator: 127.0.0.1:$port (configuration service $cport)"
# The throw-away configuration points at the simulator, never at a real logger's address: the live
# port, the configuration service's port (clock, zeroing, comments) and a connection at start.
"$bin/tools/cli/helmscope-cli" config logger "127.0.0.1:$port" --utility-port "$cport" --auto-connect >/dev/null
# A five-minute window instead of the usual twenty, so the curves move visibly from the first seconds.
sed -i 's|<yAxis min="00:00" max="00:20"|<yAxis min="00:00" max="00:05"|' "$home/Helmscope.config"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting Helmscope (home folder $home): it connects to the simulator's cementing job at once."
  echo "Data and job files go to $home/Data; the logger's received commands to $home/logger-commands.jsonl"
  "$bin/src/helmscope" "$@"
  exit $?
fi

seconds=${HELMSCOPE_DEMO_SECONDS:-20}
echo "No display found: recording the simulator's job headless with helmscope-cli for $seconds s."
"$bin/tools/cli/helmscope-cli" record --source "tcp://127.0.0.1:$port" --home "$home" \
  --seconds "$seconds" --every 5 --utility-port "$cport" | tee "$home/events.jsonl"
echo "Files written:"
find "$home" -name '*.csv' -o -name '*.tdg' | sort | sed 's/^/  /'
echo "Home folder of this run: $home"
