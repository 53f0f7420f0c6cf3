#!/usr/bin/env bash
# Time and peak memory of kavrel-cli learn on a bank of one maker no rule knows: for each size
# (MiB, default 16) kavrel_dump_bench writes different patches of 100 to 600 bytes whose
# checksum is 128 minus the sum from byte 7, and learn must find that rule. Prints
#   learn <MiB> messages <n> seconds <s> goal_seconds 2 peak_mib <p> goal_mib 64 rule <line>
# Each time is the best of three runs.
#   bench/cli_learn.sh BUILD_DIR [MiB...]
set -euo pipefail

BUILD_DIR=${1:?usage: bench/cli_learn.sh BUILD_DIR [MiB...]}
shift
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(16)
CLI="$BUILD_DIR/src/cli/kavrel-cli"
GEN="$BUILD_DIR/bench/kavrel_dump_bench"
DIR=$(mktemp -d "$BUILD_DIR/cli-learn.XXXXXX")
trap 'rm -rf "$DIR"' EXIT
export XDG_CONFIG_HOME="$DIR/config" # no rules of the user's own

for mib in "${SIZES[@]}"; do
  bank="$DIR/bank.syx"
  "$GEN" --unknown "$bank" "$mib"
  cat "$bank" >/dev/null # cached, as a file just saved would be
  best=""
  peak=0
  for _ in 1 2 3; do
    /usr/bin/time -f '%M %e' -o "$DIR/time" "$CLI" learn "$bank" >"$DIR/out"
    read -r kb seconds < <(tail -n 1 "$DIR/time")
    peak=$(awk -v k="$kb" -v p="$peak" 'BEGIN { m = k / 1024; print (m > p ? m : p) }')
    best=$(awk -v s="$seconds" -v b="$best" 'BEGIN { print (b == "" || s < b ? s : b) }')
  done
  rule=$(grep -v '^#' "$DIR/out" | grep . | head -n 1)
  messages=$(sed -n 's/^# .* from \([0-9]*\) unknown messages.*/\1/p' "$DIR/out")
  echo "learn $mib messages $messages seconds $best goal_seconds 2 peak_mib $peak goal_mib 64 rule $rule"
done
