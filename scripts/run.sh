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
# The simulator creates its output file only once it runs: the wait copes with a file not there yet.
if ! ports=$(bash scripts/demo-setup.sh ports "$simout"); then
  echo "The logger simulator did not start:" >&2
  cat "$home/simulator.err" >&2 2>/dev/null || true
  exit 1
fi
read -r port cport <<<"$ports"
echo "Logger simulator: 127.0.0.1:$port (configuration service $cport)"
# The throw-away configuration points at the simulator, never at a real logger's address (the
# calibration jobs' addresses included), with a chart window that Chart Options accepts as it is.
cli="$bin/tools/cli/helmscope-cli"
bash scripts/demo-setup.sh configure "$cli" "$port" "$cport"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting Helmscope (home folder $home): it connects to the simulator's cementing job at once."
  echo "Data and job files go to $home/Data; the logger's received commands to $home/logger-commands.jsonl"
  "$bin/src/shell/helmscope" "$@"
  exit $?
fi

seconds=${HELMSCOPE_DEMO_SECONDS:-20}
echo "No display found: recording the simulator's job headless with helmscope-cli for $seconds s."
# The events go to a file as JSON lines; the command's summary for people comes on standard error.
"$cli" record --source "tcp://127.0.0.1:$port" --home "$home" \
  --seconds "$seconds" --every 5 --utility-port "$cport" >"$home/events.jsonl"
echo "Files of this recording:"
{ grep -o '"\(jobFile\|dataFile\)":"[^"]*"' "$home/events.jsonl" || true; } | while IFS='"' read -r _ _ _ path _; do
  echo "  $path"
done
echo "Events (JSON lines): $home/events.jsonl"
echo "Commands the simulated logger received: $home/logger-commands.jsonl"
echo "Home folder of this run: $home"
