#!/usr/bin/env bash
# Instructions each program runs up to its first painted frame (the first flush of its
# backing store to the screen), counted by callgrind under Xvfb:
# repeatable on a busy machine, where start-up times are not. Prints one line per program,
# and keeps the callgrind files (OUT_DIR, default build-bench/startup-count) for
# callgrind_annotate.
#   bench/startup_count.sh BUILD_DIR
set -euo pipefail

BUILD_DIR=${1:?usage: bench/startup_count.sh BUILD_DIR}
OUT_DIR=${OUT_DIR:-$BUILD_DIR/startup-count}
mkdir -p "$OUT_DIR"

# shellcheck source=bench/xvfb.sh
source "$(dirname "$0")/xvfb.sh"
start_xvfb 140 180
export QT_QPA_PLATFORM=xcb

# One program: the instructions counted up to its first painted frame.
count() {
  local name=$1 exe=$2 title=$3 out="$OUT_DIR/$1.callgrind"
  rm -f "$out"*
  valgrind --tool=callgrind --callgrind-out-file="$out" --dump-after='QBackingStore::flush*' \
    "$exe" >/dev/null 2>"$OUT_DIR/$name.log" &
  local pid=$!
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { cat "$OUT_DIR/$name.log" >&2; return 1; }
    sleep 0.05
  done
  until [ -s "$out.1" ]; do
    kill -0 "$pid" 2>/dev/null || { cat "$OUT_DIR/$name.log" >&2; return 1; }
    sleep 0.05
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  # The dump after the first flush is the first numbered file.
  awk -v n="$name" '/^summary:/ { printf "%s %.1f M instructions\n", n, $2 / 1e6 }' "$out.1"
}

count kavrel "$BUILD_DIR/src/app/kavrel" '^Kavrel - V1.1$'
count label "$BUILD_DIR/bench/kavrel_label_window" '^Label Qt window$'
