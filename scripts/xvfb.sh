# shellcheck shell=bash
# Sourced: a private Xvfb display.
#   xvfb_start FIRST LAST LOG   starts Xvfb on the first free display number
#                               from FIRST to LAST, waits until it answers,
#                               exports DISPLAY and sets xvfb_pid; returns 1
#                               when none could be started
xvfb_start() {
  local first=$1 last=$2 log=$3 n
  xvfb_pid=
  for n in $(seq "$first" "$last"); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      DISPLAY=:$n xdpyinfo >/dev/null 2>&1 && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if DISPLAY=:$n xdpyinfo >/dev/null 2>&1; then
      export DISPLAY=:$n
      return 0
    fi
    # Someone else took that number first.
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  return 1
}
