#!/usr/bin/env bash
# kavrel-cli convert on a generated bank of mixed 11 to 250-byte Roland DT1 messages against a
# copy of the same file (cp, then sync, as convert syncs what it writes). Each time is the best
# of five runs with the input in the page cache; peak memory comes from /usr/bin/time. Goal:
# a conversion to raw .syx within 2x the copy. A MIDI file is held whole until its track's
# length is known, so its peak memory is about the size written. Prints one line per format:
#   convert_<to> <MiB> copy_s <s> convert_s <s> ratio <convert/copy> peak_rss_kb <kb>
#   bench/cli_convert.sh BUILD_DIR [MiB]     (default 100)
set -euo pipefail

BUILD_DIR=${1:?usage: bench/cli_convert.sh BUILD_DIR [MiB]}
MIB=${2:-100}
CLI="$BUILD_DIR/src/cli/kavrel-cli"
GEN="$BUILD_DIR/bench/kavrel_dump_bench"
DIR=$(mktemp -d "$BUILD_DIR/cli-convert.XXXXXX") # on disk: /tmp may be a small tmpfs
trap 'rm -rf "$DIR"' EXIT

# Runs a command five times; prints the best wall time in seconds and the largest peak RSS.
best() {
  local best_ns="" rss=0 t0 t1 kb
  for _ in 1 2 3 4 5; do
    t0=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$DIR/time" "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    kb=$(tail -n 1 "$DIR/time")
    [ "$kb" -gt "$rss" ] && rss=$kb
    if [ -z "$best_ns" ] || [ $((t1 - t0)) -lt "$best_ns" ]; then best_ns=$((t1 - t0)); fi
  done
  awk -v n="$best_ns" -v k="$rss" 'BEGIN { printf "%.4f %d\n", n / 1e9, k }'
}

bank="$DIR/bank.syx"
"$GEN" --bank "$bank" "$MIB"
cat "$bank" >/dev/null
# shellcheck disable=SC2016 # the arguments expand in the inner shell
read -r copy_s _ < <(best sh -c 'cp "$1" "$2" && sync "$2"' copy "$bank" "$DIR/copy.syx")
for to in syx mid hex; do
  read -r convert_s rss < <(best "$CLI" convert --to "$to" -o "$DIR/out.$to" "$bank")
  awk -v t="$to" -v m="$MIB" -v c="$copy_s" -v s="$convert_s" -v r="$rss" 'BEGIN {
    printf "convert_%s %d copy_s %.4f convert_s %.4f ratio %.2f peak_rss_kb %d\n", t, m, c, s, s / c, r }'
done
# Back from hex text: the slowest reader, for scale.
read -r back_s rss < <(best "$CLI" convert --to syx -o "$DIR/back.syx" "$DIR/out.hex")
cmp -s "$DIR/back.syx" "$DIR/out.syx" || { echo "hex -> syx changed the messages" >&2; exit 1; }
awk -v m="$MIB" -v s="$back_s" -v r="$rss" 'BEGIN {
  printf "convert_hex_to_syx %d convert_s %.4f peak_rss_kb %d\n", m, s, r }'
