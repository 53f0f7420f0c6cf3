#!/usr/bin/env bash
# Wall-clock start-up to the first painted frame: Kavrel against the one-label Qt window,
# under Xvfb. Each round starts both programs in turn (the order alternates) with
# first_frame.cpp preloaded, which notes the time of the first flush to the screen and ends
# the program. Prints each program's median, quartiles and the ratio of the medians.
#   bench/first_frame.sh BUILD_DIR [ROUNDS]
set -euo pipefail

BUILD_DIR=${1:?usage: bench/first_frame.sh BUILD_DIR [ROUNDS]}
ROUNDS=${2:-41}
APP="$BUILD_DIR/src/app/kavrel"
LABEL="$BUILD_DIR/bench/kavrel_label_window"
SHIM="$BUILD_DIR/bench/libkavrel_first_frame.so"

# shellcheck source=bench/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
start_xvfb 190 230
export QT_QPA_PLATFORM=xcb
STAMP=$(mktemp)
trap '[ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null; rm -f "$STAMP"' EXIT

# One start: prints the milliseconds from just before exec to the first frame.
run_once() {
  rm -f "$STAMP"
  local start=${EPOCHREALTIME/./}
  KAVREL_FIRST_FRAME="$STAMP" LD_PRELOAD="$SHIM" "$1" >/dev/null 2>&1 || true
  [ -s "$STAMP" ] || { echo "$1 ended without a painted frame" >&2; return 1; }
  awk -v s="$start" -v e="$(cat "$STAMP")" 'BEGIN { printf "%.3f\n", (e - s) / 1000 }'
}

# Median and quartiles of the numbers on standard input.
stats() {
  sort -n | awk '{ v[NR] = $1 }
    function q(p,  i) { i = 1 + (NR - 1) * p; return v[int(i)] + (i - int(i)) * (v[int(i) + 1] - v[int(i)]) }
    END { printf "%.1f %.1f %.1f\n", q(0.5), q(0.25), q(0.75) }'
}

run_once "$APP" >/dev/null # warm the file cache
run_once "$LABEL" >/dev/null
kavrel=() label=()
for round in $(seq "$ROUNDS"); do
  if (( round % 2 )); then
    kavrel+=("$(run_once "$APP")")
    label+=("$(run_once "$LABEL")")
  else
    label+=("$(run_once "$LABEL")")
    kavrel+=("$(run_once "$APP")")
  fi
done
read -r k k1 k3 < <(printf '%s\n' "${kavrel[@]}" | stats)
read -r l l1 l3 < <(printf '%s\n' "${label[@]}" | stats)
echo "kavrel $k ms (quartiles $k1 to $k3)"
echo "label $l ms (quartiles $l1 to $l3)"
awk -v k="$k" -v l="$l" -v n="$ROUNDS" 'BEGIN { printf "ratio %.3f (medians of %d rounds)\n", k / l, n }'
