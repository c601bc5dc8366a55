#!/usr/bin/env bash
# The demo's two steps that need no display, kept apart from scripts/run.sh so that tests run them:
#   demo-setup.sh ports FILE          waits for the simulator's "live PORT" and "config PORT" lines
#                                     in FILE (which the simulator may not have created yet) and
#                                     prints "PORT CPORT"
#   demo-setup.sh configure CLI PORT CPORT
#                                     writes the demo's settings into the home folder named by
#                                     HELMSCOPE_HOME: every address the program could use names
#                                     127.0.0.1, never a real logger's address
set -euo pipefail

# Polls for up to 10 s: the simulator starts in the background, so its output file may not exist
# yet when this starts, and its lines come some time after.
demo_ports() {
  local file=$1 port="" cport="" what value
  for _ in $(seq 1 100); do
    if [ -f "$file" ]; then
      while read -r what value; do
        case "$what" in
          live) port=$value ;;
          config) cport=$value ;;
        esac
      done <"$file"
      if [ -n "$port" ] && [ -n "$cport" ]; then
        echo "$port $cport"
        return 0
      fi
    fi
    sleep 0.1
  done
  return 1
}

# 127.0.0.1 as the calibration jobs store it in the profile: a 32-bit number, high byte first.
readonly loopback_number=2130706433

demo_configure() {
  local cli=$1 port=$2 cport=$3
  set_config() { "$cli" config set "$@" >/dev/null; }
  # The live port, the configuration service's port (clock, zeroing, comments) and a connection at
  # start.
  "$cli" config logger "127.0.0.1:$port" --utility-port "$cport" --auto-connect >/dev/null
  # The data server listens on loopback only; a second Helmscope on this machine views it with
  # From Network... at the address stored here.
  set_config tcpServer ip 127.0.0.1
  set_config primaryHelmscope host 127.0.0.1 port 9900
  # The logger that a Modbus input merges with: the simulator too.
  set_config modbus/serial ip 127.0.0.1 port "$port"
  # Twenty minutes, the chart's usual window: with its 21 fixed time ticks a division is then one
  # minute, the least that Chart Options accepts; a shorter window could not be saved there.
  set_config yAxis min 00:00 max 00:20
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

  # The sensor and pressure-switch calibration jobs keep their logger's address in the profile
  # beside the configuration; without it they would try the field logger's default address.
  local folder profile
  folder=$("$cli" config folders | sed -n 's/.*"config":"\([^"]*\)".*/\1/p')
  if [ -z "$folder" ]; then
    echo "demo-setup: helmscope-cli config folders named no configuration folder" >&2
    return 1
  fi
  profile="$folder/Helmscope.ini"
  mkdir -p "$folder"
  {
    printf '[SensorCalib]\r\nIP=%s\r\nPort=%s\r\n' "$loopback_number" "$port"
    printf '[PressureCalib]\r\nIP=%s\r\nPort=%s\r\n' "$loopback_number" "$port"
  } >>"$profile"
}

case "${1:-}" in
  ports)
    [ $# -eq 2 ] || { echo "usage: $0 ports FILE" >&2; exit 2; }
    demo_ports "$2"
    ;;
  configure)
    [ $# -eq 4 ] || { echo "usage: $0 configure CLI PORT CPORT" >&2; exit 2; }
    demo_configure "$2" "$3" "$4"
    ;;
  *)
    echo "usage: $0 ports FILE | configure CLI PORT CPORT" >&2
    exit 2
    ;;
esac
