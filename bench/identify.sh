#!/usr/bin/env bash
# identify across many ports: N simulated instruments on N port pairs of a JACK server of its
# own (dummy driver); the whole search, from start to exit, should take the time-out plus at
# most 10%, however many ports there are.
#   bench/identify.sh BUILD_DIR [N (20)] [TIMEOUT (1)]
set -euo pipefail

BUILD_DIR=${1:?usage: bench/identify.sh BUILD_DIR [N] [TIMEOUT]}
N=${2:-20}
TIMEOUT=${3:-1}
CLI="$BUILD_DIR/src/cli/kavrel-cli"
SIM="$BUILD_DIR/tests/kavrel_midi_sim"
DIR=$(mktemp -d)
# A fixed name: JACK keeps a server killed hard in its registry until one of the same name
# starts again, and a registry full of those lets no server start.
export JACK_DEFAULT_SERVER="kavrel-bench-identify"
export JACK_NO_START_SERVER=1
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do
    kill "$p" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$DIR"
}
trap cleanup EXIT

jackd --no-realtime -t 10000 -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 \
  >"$DIR/jackd.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 200); do jack_lsp >/dev/null 2>&1 && break; sleep 0.05; done
"$SIM" --instruments "$N" >"$DIR/sim.out" 2>"$DIR/sim.err" &
PIDS=($! "${PIDS[@]}")
for _ in $(seq 600); do grep -q ready "$DIR/sim.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$DIR/sim.out" || { echo "the simulated instruments did not start" >&2; cat "$DIR/sim.err" >&2; exit 1; }

for run in 1 2 3; do
  start=$(date +%s.%N)
  "$CLI" --api jack identify --timeout "$TIMEOUT" >"$DIR/out.txt" 2>"$DIR/err.txt" || true
  end=$(date +%s.%N)
  found=$(grep -c "model Roland" "$DIR/out.txt" || true)
  awk -v s="$start" -v e="$end" -v t="$TIMEOUT" -v n="$N" -v f="$found" -v r="$run" 'BEGIN {
    total = e - s; limit = t * 1.1;
    printf "run %d: %d port pairs, %d instruments found, %.3f s in all (time-out %.1f s, limit %.3f s): %s\n",
      r, n, f, total, t, limit, (total <= limit && f == n) ? "ok" : "OVER";
  }'
done
