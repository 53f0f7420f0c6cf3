#!/usr/bin/env bash
# Start-up time and peak memory of Kavrel against a bare Qt window of the same size, under
# Xvfb. Each run starts the program, polls every 5 ms until its window is visible, then ends
# it. Prints one line per program: median start-up in ms over RUNS runs and median peak RSS
# in KB (from /usr/bin/time -v).
#   bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail

BUILD_DIR=${1:?usage: bench/startup.sh BUILD_DIR [RUNS]}
RUNS=${2:-15}
APP="$BUILD_DIR/src/app/kavrel"
BARE="$BUILD_DIR/bench/kavrel_bare_window"
LABEL="$BUILD_DIR/bench/kavrel_label_window"

# A display number nobody holds, and an Xvfb on it that accepts clients.
# shellcheck source=bench/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
start_xvfb 90 130
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: prints "<ms to visible> <peak RSS KB>".
run_once() {
  local exe=$1 title=$2 log
  log=$(mktemp)
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$log" "$exe" >/dev/null 2>"$log.err" &
  local timer=$!
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
    if ! kill -0 "$timer" 2>/dev/null; then
      echo "$exe ended before its window was visible" >&2
      cat "$log.err" "$log" >&2
      return 1
    fi
    sleep 0.005
  done
  end=$(date +%s%N)
  # Let the first frame settle so the peak includes what a shown window holds.
  sleep 0.3
  pkill -TERM -P "$timer" || true
  wait "$timer" 2>/dev/null || true
  local rss
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
  rm -f "$log" "$log.err"
  echo "$(( (end - start) / 1000 )) $rss"
}

measure() {
  local name=$1 exe=$2 title=$3 times=() rss=()
  run_once "$exe" "$title" >/dev/null # warm the file cache
  local t r
  for _ in $(seq "$RUNS"); do
    local line
    line=$(run_once "$exe" "$title")
    read -r t r <<<"$line"
    times+=("$t")
    rss+=("$r")
  done
  local t_med r_med
  t_med=$(printf '%s\n' "${times[@]}" | median)
  r_med=$(printf '%s\n' "${rss[@]}" | median)
  awk -v n="$name" -v t="$t_med" -v r="$r_med" 'BEGIN { printf "%s %.1f %s\n", n, t / 1000, r }'
}

measure kavrel "$APP" '^Kavrel - V1.1$'
measure bare "$BARE" '^Bare Qt window$'
measure label "$LABEL" '^Label Qt window$'
