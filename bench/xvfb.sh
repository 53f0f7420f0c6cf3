# shellcheck shell=bash
# Sourced by the start-up benchmarks: an Xvfb on a display number nobody holds (from FIRST to
# LAST), one that accepts clients; DISPLAY points at it, and it ends with the script.
#   start_xvfb FIRST LAST
start_xvfb() {
  XVFB=
  trap '[ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true' EXIT
  local n
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB=$!
    for _ in $(seq 100); do
      kill -0 "$XVFB" 2>/dev/null || break
      DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1 && break 2
      sleep 0.05
    done
    kill "$XVFB" 2>/dev/null || true
    XVFB=
  done
  [ -n "$XVFB" ] || { echo "no Xvfb display could be started" >&2; exit 1; }
  export DISPLAY=":$n"
}
