#!/usr/bin/env bash
# MIDI through a JACK server of its own (dummy driver, no sound hardware):
#  - receive throughput: kavrel-cli receive (every message checked and printed as JSON)
#    beside a bare RtMidi receive loop, the same sender and server in the same run;
#  - peak memory of kavrel-cli receive --output while MB megabytes arrive, beside a tenth;
#  - pacing: the gaps kavrel-cli send --delay 20 leaves between messages, measured at the
#    receiving end on a server with 64-frame periods.
#   bench/midi.sh BUILD_DIR [MB]     (BUILD_DIR configured with -DKAVREL_BUILD_BENCH=ON)
set -euo pipefail

BUILD_DIR=${1:?usage: bench/midi.sh BUILD_DIR [MB]}
MB=${2:-100}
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
  awk -v n="$count" -v size="$SIZE" -v s="$seconds" -v bs="$bare_seconds" -v kb="$kb" \
    -v cpu="$(echo "$user $sys" | awk '{ print $1 + $2 }')" \
    'BEGIN { printf "kavrel-cli receive: %d messages, %.0f messages/s, %.2f MB/s (%.2f of the bare loop), %.1f s CPU, peak %d KB\n", n, n / s, n * size / s / 1e6, bs / s, cpu, kb }'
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

echo "== throughput ($SIZE-byte messages)"
throughput $((10 * 1000 * 1000 / SIZE))
echo "== memory"
memory $((MB * 100 * 1000 / SIZE))
memory $((MB * 1000 * 1000 / SIZE))

echo "== pacing (48 kHz, 64 frames: 1.3 ms periods)"
start_server 48000 64
printf 'F0 41 10 42 12 40 00 7F 00 41 F7\n%.0s' $(seq 51) >"$DIR/bank.txt"
"$BENCH" gaps 51 20 >"$DIR/gaps.txt" &
gauge=$!
sleep 1
"$CLI" --api jack send --to bench:gaps --delay 20 "$DIR/bank.txt" >/dev/null
wait "$gauge"
cat "$DIR/gaps.txt"
