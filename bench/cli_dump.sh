#!/usr/bin/env bash
# kavrel-cli inspect --only-bad on generated dumps against a plain read of the same file from
# the page cache (cat to /dev/null), and on a 10 MB MIDI file. The dumps are made by
# kavrel_dump_bench: long generated messages (cli_raw) and a librarian's bank of mixed 11 to
# 250-byte Roland DT1 messages (cli_bank). Each time is the best of five runs after a first
# read that caches the file; peak memory comes from /usr/bin/time. Prints one line per dump:
#   cli_raw|cli_bank <MiB> cat_s <s> inspect_s <s> cat_mbs <MB/s> inspect_mbs <MB/s> ratio <r> peak_rss_kb <kb> bad <n> cpu_s <s>
#   cli_midi 10 inspect_s <s> peak_rss_kb <kb> cpu_s <s>
#   bench/cli_dump.sh BUILD_DIR [MiB...]     (default sizes: 256 512 1024)
set -euo pipefail

BUILD_DIR=${1:?usage: bench/cli_dump.sh BUILD_DIR [MiB...]}
shift
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(256 512 1024)
CLI="$BUILD_DIR/src/cli/kavrel-cli"
GEN="$BUILD_DIR/bench/kavrel_dump_bench"
DIR=$(mktemp -d "$BUILD_DIR/cli-dump.XXXXXX") # on disk: /tmp may be a small tmpfs
trap 'rm -rf "$DIR"' EXIT

# Runs a command five times; prints the best wall time in seconds, the CPU time (user +
# system) of that run and the largest peak RSS. On a shared machine the CPU time shows what
# the wall time would be without waiting for a core.
best() {
  local best_ns="" cpu="" rss=0 t0 t1 kb u s
  for _ in 1 2 3 4 5; do
    t0=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$DIR/time" "$@" >/dev/null || [ $? -eq 1 ] # 1: bad messages
    t1=$(date +%s%N)
    read -r kb u s < <(tail -n 1 "$DIR/time")
    [ "$kb" -gt "$rss" ] && rss=$kb
    if [ -z "$best_ns" ] || [ $((t1 - t0)) -lt "$best_ns" ]; then
      best_ns=$((t1 - t0))
      cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
    fi
  done
  awk -v n="$best_ns" -v c="$cpu" -v k="$rss" 'BEGIN { printf "%.4f %.2f %d\n", n / 1e9, c, k }'
}

# One line for a dump made by `kavrel_dump_bench --KIND FILE MiB`.
measure() {
  local kind=$1 mib=$2 file bytes cat_s inspect_s cpu rss bad
  file="$DIR/dump-$kind-$mib.syx"
  "$GEN" "--$kind" "$file" "$mib"
  bytes=$(stat -c %s "$file")
  cat "$file" >/dev/null # into the page cache
  read -r cat_s _ _ < <(best cat "$file")
  read -r inspect_s cpu rss < <(best "$CLI" inspect --only-bad "$file")
  bad=$("$CLI" inspect --only-bad "$file" | grep -c '^status: bad' || true)
  awk -v k="$kind" -v m="$mib" -v b="$bytes" -v c="$cat_s" -v i="$inspect_s" -v r="$rss" -v n="$bad" -v p="$cpu" 'BEGIN {
    printf "cli_%s %d cat_s %.4f inspect_s %.4f cat_mbs %.0f inspect_mbs %.0f ratio %.2f peak_rss_kb %d bad %d cpu_s %.2f\n",
      k, m, c, i, b / c / 1e6, b / i / 1e6, c / i, r, n, p }'
  rm -f "$file"
}

for mib in "${SIZES[@]}"; do
  measure raw "$mib"
done
measure bank 256

midi="$DIR/dump-10mb.mid"
"$GEN" --midi "$midi"
cat "$midi" >/dev/null
read -r midi_s cpu rss < <(best "$CLI" inspect --only-bad "$midi")
echo "cli_midi 10 inspect_s $midi_s peak_rss_kb $rss cpu_s $cpu"
