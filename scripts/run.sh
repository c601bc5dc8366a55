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
  while read -r what value; do
    case "$what" in
      live) port=$value ;;
      config) cport=$value ;;
    esac
  done <"$simout"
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
cli="$bin/tools/cli/helmscope-cli"
"$cli" config logger "127.0.0.1:$port" --utility-port "$cport" --auto-connect >/dev/null
set_config() { "$cli" config set "$@" >/dev/null; }
# A five-minute window instead of the usual twenty, so the curves move visibly from the first seconds.
# The demo's data server listens on loopback only (a second Helmscope on this machine can view it
# with From Network... at 127.0.0.1:9900).
set_config tcpServer ip 127.0.0.1
set_config yAxis min 00:00 max 00:05
# The simulated cementing job on four tracks whose ranges suit it, each widening when the job
# outgrows it: pressures (psi), rate (bpm), density (ppg), volumes (bbl).
set_config "tracks/track[@number='1']/xAxis" min 0 max 5000 autoArrange 1
set_config "tracks/track[@number='2']/xAxis" min 0 max 8 autoArrange 1
set_config "tracks/track[@number='3']/xAxis" min 8 max 10 autoArrange 1
set_config "tracks/track[@number='4']/xAxis" min 0 max 2 autoArrange 1
set_config "plotVariables/variable[@id='Pressure']" trackNumber 1 canBeZeroedWithPressure 1
set_config "plotVariables/variable[@id='WHP']" trackNumber 1
set_config "plotVariables/variable[@id='Rate']" trackNumber 2
set_config "plotVariables/variable[@id='Density']" trackNumber 3
# "Zero Totals" zeroes these at the simulated logger, whose totals then restart from 0.
set_config "plotVariables/variable[@id='Volume']" trackNumber 4 canBeZeroed 1
set_config "plotVariables/variable[@id='TotalVolume']" trackNumber 4 canBeZeroed 1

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
