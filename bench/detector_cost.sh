#!/bin/bash
# What each detector costs a batch, measured side by side in one run: the same 16 kHz speech files
# (Debian's pocketsphinx-testdata recordings, each repeated to 30 s, 9.5 minutes in all) through Kestrivo
# with default options (speech gate on) and --jobs 2, pinned to two cores, in alternating rounds; the
# median round of each model counts. Prints per model the CPU time per 4-s window scored, the wall time
# and the real-time factor (audio seconds per wall second), and the figure relative to the first model.
#
#   bash bench/detector_cost.sh KESTRIVO ROUNDS NAME=MODEL.onnx [NAME=MODEL.onnx ...]
#
# The cores: the first two this process may use (KESTRIVO_BENCH_CORES overrides, e.g. "2,3").
set -euo pipefail
kestrivo=$1 rounds=$2
shift 2
cores=${KESTRIVO_BENCH_CORES:-$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r a b; do
  seq "$a" "${b:-$a}"; done | head -n 2 | paste -sd,)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for f in /usr/share/pocketsphinx/test/data/librivox/*.wav /usr/share/pocketsphinx/test/data/cards/00[1-4].wav; do
  sox "$f" -r 16000 -c 1 "$work/in/$(basename "$f")" repeat 40 trim 0 30
done
audio=$(soxi -D "$work"/in/*.wav | paste -sd+ | bc)
echo "[bench] $(ls "$work/in" | wc -l) files, ${audio} s of speech, --jobs 2 on cores $cores, $rounds rounds (median)"

declare -A wall cpu windows
for ((r = 0; r < rounds; r++)); do
  for entry in "$@"; do
    name=${entry%%=*} model=${entry#*=}
    /usr/bin/time -f "%e %U %S" -o "$work/time" taskset -c "$cores" "$kestrivo" "$work/in" --cpu --jobs 2 \
      --model "$model" --jsonl "$work/out.jsonl" >/dev/null 2>&1 || true
    read -r e u s < <(tail -n 1 "$work/time")  # after "Command exited with non-zero status" when AI was found
    wall[$name]+="$e "
    cpu[$name]+="$(echo "$u + $s" | bc) "
    windows[$name]=$(grep -o '"windows":[0-9]*' "$work/out.jsonl" | cut -d: -f2 | paste -sd+ | bc)
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
first=""
printf '%-22s %14s %10s %12s %9s\n' model "CPU ms/window" "wall s" "x real time" "relative"
for entry in "$@"; do
  name=${entry%%=*}
  w=$(echo "${wall[$name]}" | median) c=$(echo "${cpu[$name]}" | median)
  [ -n "$first" ] || first=$w
  printf '%-22s %14.1f %10.2f %12.1f %8.2fx\n' "$name" "$(echo "1000 * $c / ${windows[$name]}" | bc -l)" "$w" \
    "$(echo "$audio / $w" | bc -l)" "$(echo "$w / $first" | bc -l)"
done
