#!/usr/bin/env bash
# Peak memory of kavrel-cli for one long SysEx line on standard input: a complete message
# of SIZE bytes (default 200 MiB), checked in plain and in JSON output, and an incomplete one
# (no closing F7, so nothing is written back). Prints one line per case: the case, the line's
# size in bytes, the peak RSS in KB (from /usr/bin/time -v) and the seconds taken.
#   bench/cli_memory.sh BUILD_DIR [SIZE]
set -euo pipefail

BUILD_DIR=${1:?usage: bench/cli_memory.sh BUILD_DIR [SIZE]}
SIZE=${2:-209715200}
CLI="$BUILD_DIR/src/cli/kavrel-cli"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

# "F0 " then "12 " repeated, then the last byte: about SIZE bytes, then a newline.
printf '12 %.0s' $(seq 65536) >"$DIR/block" # 192 KiB
line() {
  printf 'F0 '
  for _ in $(seq $((SIZE / 196608))); do cat "$DIR/block"; done
  printf '%s\n' "$1"
}
line 'F7' >"$DIR/complete"
line '00' >"$DIR/incomplete"

measure() {
  local name=$1 input=$2
  shift 2
  local bytes=$(($(stat -c %s "$input") - 1))
  /usr/bin/time -f '%M %e' -o "$DIR/time" "$CLI" "$@" <"$input" >/dev/null || true
  read -r kb seconds < <(tail -n 1 "$DIR/time") # after any "exited with status" line
  echo "$name $bytes $kb $seconds"
}
measure plain "$DIR/complete" checksum
measure json "$DIR/complete" --json checksum
measure incomplete "$DIR/incomplete" checksum
