#!/usr/bin/env bash
# Peak memory of kavrel-cli fix and inspect on one long message, and of inspect on a long
# MIDI file. For each size (MiB, default 64 256) and format (raw .syx, hex text, MIDI file)
# kavrel_dump_bench writes one Roland message of that many bytes with a wrong checksum; the
# message's size is what it takes in the file (hex text: its text). Prints one line per run:
#   fix|inspect <format> <MiB> message_mib <m> peak_mib <p> goal_mib <g> seconds <s>
# with the goals fix <= 2 x message + 32 MiB and inspect <= 1.5 x message + 16 MiB, then
#   inspect midi-file <MiB> peak_mib <p> goal_mib 64 seconds <s>
# for a MIDI file of many messages (MIDI_MIB, default 128), and
#   fix all-bad <MiB> messages <n> peak_mib <p> goal_mib 32 seconds <s>
# for a bank of 12-byte messages that are all bad (ALL_BAD_MIB, default 256): every change is
# kept until the copy is written, and must not cost memory per message.
#   bench/cli_fix_memory.sh BUILD_DIR [MiB...]
set -euo pipefail

BUILD_DIR=${1:?usage: bench/cli_fix_memory.sh BUILD_DIR [MiB...]}
shift
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(64 256)
MIDI_MIB=${MIDI_MIB:-128}
ALL_BAD_MIB=${ALL_BAD_MIB:-256}
CLI="$BUILD_DIR/src/cli/kavrel-cli"
GEN="$BUILD_DIR/bench/kavrel_dump_bench"
DIR=$(mktemp -d "$BUILD_DIR/cli-fix-memory.XXXXXX") # on disk: /tmp may be a small tmpfs
trap 'rm -rf "$DIR"' EXIT

# Runs the command; prints its peak RSS in MiB and the seconds it took.
peak() {
  /usr/bin/time -f '%M %e' -o "$DIR/time" "$@" >/dev/null 2>&1 || [ $? -eq 1 ]
  read -r kb seconds < <(tail -n 1 "$DIR/time")
  awk -v k="$kb" -v s="$seconds" 'BEGIN { printf "%.1f %s\n", k / 1024, s }'
}

for mib in "${SIZES[@]}"; do
  for format in raw hex midi; do
    file="$DIR/long.$format"
    "$GEN" --long "$file" "$mib" "$format"
    message=$mib
    [ "$format" = hex ] && message=$((mib * 3))
    read -r fix_mib fix_s < <(peak "$CLI" fix -o "$DIR/out" "$file")
    read -r inspect_mib inspect_s < <(peak "$CLI" inspect --only-bad "$file")
    echo "fix $format $mib message_mib $message peak_mib $fix_mib goal_mib $((2 * message + 32)) seconds $fix_s"
    echo "inspect $format $mib message_mib $message peak_mib $inspect_mib goal_mib $((message * 3 / 2 + 16)) seconds $inspect_s"
    rm -f "$file" "$DIR/out"
  done
done

midi="$DIR/song.mid"
"$GEN" --midi "$midi" "$MIDI_MIB"
read -r midi_mib midi_s < <(peak "$CLI" inspect --only-bad "$midi")
echo "inspect midi-file $MIDI_MIB peak_mib $midi_mib goal_mib 64 seconds $midi_s"
rm -f "$midi"

bad="$DIR/all-bad.syx"
"$GEN" --all-bad "$bad" "$ALL_BAD_MIB"
read -r bad_mib bad_s < <(peak "$CLI" fix -o "$DIR/out" "$bad")
echo "fix all-bad $ALL_BAD_MIB messages $(($(stat -c %s "$bad") / 12)) peak_mib $bad_mib goal_mib 32 seconds $bad_s"
