#!/usr/bin/env bash
# MIDI through a JACK server of its own (dummy driver, no sound hardware):
#  - receive throughput: kavrel-cli receive (every message checked and printed as JSON)
#    beside a bare RtMidi receive loop, the same sender and server in the same run;
#  - peak memory of kavrel-cli receive --output while MB megabytes arrive, beside a tenth;
#  - the same with standard output blocked (a pipe nobody reads), then SIGINT: how soon it ends;
#  - pacing: the gaps kavrel-cli send --delay 20 leaves between messages, measured at the
#    receiving end on a server with 64-frame periods;
#  - kavrel-cli send --rate din of a 100 KB bank: the bytes a second the receiving end sees;
#  - RUNS times a 1 MiB message with 100 short ones right after it in the same period, taken
#    by kavrel-cli receive and a bare RtMidi loop at once: every message whole?
#   bench/midi.sh BUILD_DIR [MB] [RUNS]   (BUILD_DIR configured with -DKAVREL_BUILD_BENCH=ON)
set -euo pipefail

BUILD_DIR=${1:?usage: bench/midi.sh BUILD_DIR [MB]}
MB=${2:-100}
RUNS=${3:-50}
CLI="$BUILD_DIR/src/cli/kavrel-cli"
BENCH="$BUILD_DIR/bench/kavrel_midi_bench"
DIR=$(mktemp -d)
SERVER=""
export JACK_DEFAULT_SERVER="kavrel-bench-$$"
export JACK_NO_START_SERVER=1

stop_server() {
  if [ -n "$SERVER" ]; then
    kill "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
    SERVER=""
  fi
}
trap 'stop_server; rm -rf "$DIR"' EXIT

start_server() { # RATE PERIOD
  stop_server
  jackd --no-realtime -t 10000 -n "$JACK_DEFAULT_SERVER" -d dummy -r "$1" -p "$2" \
    >"$DIR/jackd.log" 2>&1 &
  SERVER=$!
  for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "jackd did not start" >&2
  exit 1
}

SIZE=256 # bytes per message: one JACK event each
GAP=${GAP:-250} # microseconds between messages: near 1.5 MB/s the server starts to drop data
# 192 kHz and 1024 frames: 5.3 ms periods, so RtMidi's 16 KiB ring carries about 3 MB/s.
start_server 192000 1024

# The first and last "time" of kavrel-cli's JSON lines: the span the messages took.
span() {
  local first last
  first=$(head -n 1 "$1" | sed -E 's/.*"time":([0-9.]+).*/\1/')
  last=$(grep '"time"' "$1" | tail -n 1 | sed -E 's/.*"time":([0-9.]+).*/\1/')
  echo "$first $last" | awk '{ print $2 - $1 }'
}

throughput() {
  local count=$1
  "$BENCH" send "$count" "$SIZE" "$GAP" >"$DIR/send.txt" &
  local sender=$!
  sleep 0.5
  /usr/bin/time -f '%M' -o "$DIR/bare-time" "$BENCH" bare bench:blast "$count" >"$DIR/bare.txt"
  wait "$sender"
  read -r _ bare_messages _ bare_bytes _ _ bare_seconds _ <"$DIR/bare.txt"
  local bare_kb
  bare_kb=$(tail -n 1 "$DIR/bare-time")

  "$BENCH" send "$count" "$SIZE" "$GAP" >"$DIR/send.txt" &
  sender=$!
  sleep 0.5
  /usr/bin/time -f '%M %e %U %S' -o "$DIR/time" \
    "$CLI" --api jack --json receive --from bench:blast --count "$count" --idle 5 >"$DIR/out.json" ||
    true
  wait "$sender"
  local seconds
  seconds=$(span "$DIR/out.json")
  read -r kb _ user sys < <(tail -n 1 "$DIR/time")
  awk -v n="$bare_messages" -v b="$bare_bytes" -v s="$bare_seconds" \
    -v kb="$bare_kb" \
    'BEGIN { printf "bare RtMidi loop: %d messages, %.0f messages/s, %.2f MB/s, peak %d KB\n", n, n / s, b / s / 1e6, kb }'
  local got lost
  got=$(grep -c '"time"' "$DIR/out.json" || true)
  lost=$(lost_of "$DIR/out.json")
  awk -v n="$got" -v size="$SIZE" -v s="$seconds" -v bs="$bare_seconds" -v bn="$bare_messages" -v kb="$kb" \
    -v cpu="$(echo "$user $sys" | awk '{ print $1 + $2 }')" -v lost="$lost" \
    'BEGIN { printf "kavrel-cli receive: %d messages, %.0f messages/s, %.2f MB/s (%.2f of the bare loop), %.1f s CPU, peak %d KB, %s bytes lost by its ring\n", n, n / s, n * size / s / 1e6, (n / s) / (bn / bs), cpu, kb, lost }'
}

# The summary's "lost": bytes that kavrel-cli's input ring could not hold.
lost_of() {
  grep '"summary"' "$1" | sed -E 's/.*"lost":([0-9]+).*/\1/'
}

memory() {
  local count=$1
  "$BENCH" send "$count" "$SIZE" "$GAP" >"$DIR/send.txt" &
  local sender=$!
  sleep 0.5
  rm -f "$DIR/got.syx"
  /usr/bin/time -f '%M %e' -o "$DIR/time" \
    "$CLI" --api jack --json receive --from bench:blast --count "$count" --idle 5 \
    --output "$DIR/got.syx" >/dev/null || true
  wait "$sender"
  read -r kb seconds < <(tail -n 1 "$DIR/time")
  echo "kavrel-cli receive --output: $(stat -c %s "$DIR/got.syx") bytes received in ${seconds} s, peak $kb KB"
}

# 100 MB into --output while standard output is a pipe nobody reads, then SIGINT.
memory_blocked() {
  local count=$1
  rm -f "$DIR/got.syx" "$DIR/fifo"
  mkfifo "$DIR/fifo"
  exec 3<>"$DIR/fifo" # the pipe held open for reading, and never read
  "$BENCH" send "$count" "$SIZE" "$GAP" >"$DIR/send.txt" &
  local sender=$!
  sleep 0.5
  /usr/bin/time -f '%M %e' -o "$DIR/time" \
    "$CLI" --api jack receive --from bench:blast --idle 3 --output "$DIR/got.syx" \
    >"$DIR/fifo" 2>"$DIR/err.txt" &
  local timer=$!
  wait "$sender"
  sleep 4 # --idle has passed: kavrel-cli waits only for its standard output now
  local cli
  cli=$(pgrep -P "$timer")
  local before after
  before=$(date +%s.%N)
  kill -INT "$cli"
  wait "$timer" || true
  after=$(date +%s.%N)
  exec 3>&-
  read -r kb _ < <(tail -n 1 "$DIR/time")
  echo "kavrel-cli receive --output, standard output blocked: $(stat -c %s "$DIR/got.syx") bytes received, peak $kb KB, ended $(echo "$before $after" | awk '{ printf "%.0f", ($2 - $1) * 1000 }') ms after SIGINT"
  sed 's/^/  stderr: /' "$DIR/err.txt"
}

cable() {
  # 100 messages of 1,000 bytes: 100 KB, 32 s through a MIDI cable.
  local line
  line="F0 41 10 42 12 40 00 00$(printf ' 11%.0s' $(seq 990)) 00 F7"
  for _ in $(seq 100); do echo "$line"; done >"$DIR/cable.txt"
  "$BENCH" rate 1000000 >"$DIR/rate.txt" & # until 3 s of quiet
  local gauge=$!
  sleep 1
  local started ended
  started=$(date +%s.%N)
  "$CLI" --api jack send --force --to bench:rate --rate din --delay 0 "$DIR/cable.txt" >/dev/null ||
    true
  ended=$(date +%s.%N)
  wait "$gauge"
  echo "send --rate din --delay 0, 100 KB: $(cat "$DIR/rate.txt") ($(echo "$started $ended" | awk '{ printf "%.1f", $2 - $1 }') s to send)"
}

burst() {
  local runs=$1 count=$(($1 * 101))
  "$BENCH" burst "$runs" >"$DIR/burst.txt" &
  local sender=$!
  sleep 0.5
  "$BENCH" bare bench:burst "$count" >"$DIR/bare.txt" &
  local bare=$!
  "$CLI" --api jack --json receive --from bench:burst --count "$count" --idle 5 \
    >"$DIR/burst.json" 2>"$DIR/burst-err.txt" || true
  wait "$sender"
  wait "$bare"
  local big short broken lost
  big=$(grep -c '"length":1048576,' "$DIR/burst.json" || true)
  short=$(grep -c '"length":12,.*"status":"ok"' "$DIR/burst.json" || true)
  broken=$(grep -c '"status":"unterminated"\|"status":"bad"' "$DIR/burst.json" || true)
  lost=$(lost_of "$DIR/burst.json")
  echo "$runs runs: kavrel-cli receive: $big of $runs 1 MiB messages whole, $short of $((runs * 100)) short ones ok, $broken broken, $lost bytes lost; raw recorder: $(cat "$DIR/bare.txt")"
}

echo "== throughput ($SIZE-byte messages)"
throughput $((10 * 1000 * 1000 / SIZE))
echo "== memory"
memory $((MB * 100 * 1000 / SIZE))
memory $((MB * 1000 * 1000 / SIZE))

memory_blocked $((MB * 1000 * 1000 / SIZE))

echo "== pacing (48 kHz, 64 frames: 1.3 ms periods)"
start_server 48000 64
printf 'F0 41 10 42 12 40 00 7F 00 41 F7\n%.0s' $(seq 51) >"$DIR/bank.txt"
"$BENCH" gaps 51 20 >"$DIR/gaps.txt" &
gauge=$!
sleep 1
# The gauge leaves once it has every message: the sender may find its port gone at the end.
"$CLI" --api jack send --to bench:gaps --delay 20 "$DIR/bank.txt" >/dev/null || true
wait "$gauge"
cat "$DIR/gaps.txt"

echo "== a MIDI cable's pace (48 kHz, 1024 frames)"
start_server 48000 1024
cable

echo "== a 1 MiB message and 100 short ones in the same period (48 kHz, 1024 frames)"
burst "$RUNS"
