#!/usr/bin/env bash
# Makes the user guide's pictures (docs/user-guide/*.png) from the real desktop program on a
# virtual X server (Xvfb): the program of the build tree records the logger simulator's cementing
# job on 127.0.0.1, and the script works it through its menus with key presses (xdotool), taking
# a picture of the screen (ImageMagick's import) at each step. Run it again after the program's
# windows change.
#   scripts/make-screenshots.sh [OUT_DIR]      (default docs/user-guide)
# BUILD_DIR names the build folder (default build/); the programs must be built
# (bash scripts/package.sh or scripts/build.sh builds them).
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/user-guide}")"
build="$(realpath "${BUILD_DIR:-build}")"

if [ -z "${HELMSCOPE_SCREENSHOT_DISPLAY:-}" ]; then
  for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || {
      echo "make-screenshots: $tool is missing (scripts/install-deps.sh installs it)" >&2
      exit 1
    }
  done
  # The same script again, inside its own X server of a laptop's screen size.
  HELMSCOPE_SCREENSHOT_DISPLAY=1 BUILD_DIR="$build" \
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$out"
fi

mkdir -p "$out"
home=$(mktemp -d "${TMPDIR:-/tmp}/guide-pictures-XXXXXX")
export HELMSCOPE_HOME="$home" TZ=UTC QT_QPA_PLATFORM=xcb
cli="$build/tools/cli/helmscope-cli"
program="$build/src/shell/helmscope"
pids=()
cleanup() {
  # Only the script itself cleans up, not a subshell that inherited the trap.
  [ "$BASHPID" = "$$" ] || return 0
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP_HOME:-}" ] || rm -rf "$home"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq 1 $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  echo "make-screenshots: gave up waiting for: $*" >&2
  return 1
}
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }
shot() {
  # The screen as the operator sees it, trimmed to the program's windows.
  import -window root -crop "${2:-1280x800+0+0}" +repage "$out/$1.png"
  echo "  $out/$1.png"
}
# Keys to the main window, or to the window named by dialog_keys' first argument (there is no
# window manager to move the focus).
keys() {
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key --delay 150 "$@"
}
dialog_keys() {
  xdotool windowfocus --sync "$(window_named "$1")" 2>/dev/null || true
  shift
  xdotool key --delay 150 "$@"
}
gone() { ! has_window "$1"; }

# ---- a logger and a job: the simulator's cementing job, a record a second ----
sim_out="$home/simulator.out"
"$build/tools/logger-sim/helmscope-logger-sim" --config --comment-every 20 >"$sim_out" 2>/dev/null &
pids+=($!)
port=""
cport=""
read_ports() {
  while read -r what value; do
    case "$what" in
      live) port=$value ;;
      config) cport=$value ;;
    esac
  done <"$sim_out"
  [ -n "$port" ] && [ -n "$cport" ]
}
wait_for 10 read_ports
"$cli" config logger "127.0.0.1:$port" --utility-port "$cport" --auto-connect >/dev/null 2>&1
set_config() { "$cli" config set "$@" >/dev/null; }
# The data server on a port the system assigns: another Helmscope on this machine keeps its own.
set_config tcpServer ip 127.0.0.1 port 0
set_config yAxis min 00:00 max 00:02
set_config "tracks/track[@number='1']/xAxis" min 0 max 5000 autoArrange 1
set_config "tracks/track[@number='2']/xAxis" min 0 max 8 autoArrange 1
set_config "tracks/track[@number='3']/xAxis" min 8 max 10 autoArrange 1
set_config "tracks/track[@number='4']/xAxis" min 0 max 2 autoArrange 1
set_config "plotVariables/variable[@id='Pressure']" trackNumber 1 canBeZeroedWithPressure 1
set_config "plotVariables/variable[@id='WHP']" trackNumber 1
set_config "plotVariables/variable[@id='Rate']" trackNumber 2
set_config "plotVariables/variable[@id='Density']" trackNumber 3
set_config "plotVariables/variable[@id='Volume']" trackNumber 4 canBeZeroed 1
set_config "plotVariables/variable[@id='TotalVolume']" trackNumber 4 canBeZeroed 1

data_records() {
  local f
  f=$(ls "$home"/Data/*.csv 2>/dev/null | head -n 1)
  [ -n "$f" ] && [ "$(grep -c '^[0-9]' "$f")" -ge "$1" ]
}

echo "Pictures of the program recording a job:"
"$program" >"$home/program.log" 2>&1 &
pids+=($!)
wait_for 30 has_window "Helmscope"
main=$(window_named "Helmscope")
xdotool windowmove --sync "$main" 0 0 windowsize --sync "$main" 1280 800
# The first minute of the job on the chart.
wait_for 120 data_records 60
shot main-window

# A comment: Edit > Comments (F2).
keys F2
wait_for 10 has_window "Enter Comment"
xdotool type --delay 40 "Start cement slurry"
shot comment
dialog_keys "Enter Comment" Return
wait_for 10 gone "Enter Comment"

# The menus: View with its Theme choices.
keys alt+v t
sleep 0.5
shot view-theme-menu
keys Escape Escape

# The dark theme: View > Theme > Dark.
keys alt+v t d
sleep 1
shot main-window-dark
keys alt+v t l

# Chart Options (Ctrl+I).
keys ctrl+i
wait_for 10 has_window "Chart Options"
shot chart-options
dialog_keys "Chart Options" Escape
wait_for 10 gone "Chart Options"

# Job Information (Ctrl+J).
keys ctrl+j
wait_for 10 has_window "Job Information"
shot job-information
dialog_keys "Job Information" Escape
wait_for 10 gone "Job Information"

# Help > User Guide (F1).
keys F1
wait_for 10 has_window "Helmscope User Guide"
guide=$(window_named "Helmscope User Guide")
xdotool windowmove --sync "$guide" 0 0
shot user-guide
xdotool windowclose "$guide" 2>/dev/null || xdotool key --window "$guide" ctrl+w

echo "Done: $(ls "$out"/*.png | wc -l) pictures in $out"
