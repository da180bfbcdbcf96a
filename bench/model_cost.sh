#!/bin/bash
# Cost per window of detector models, measured side by side in one run: each model scores the same
# 16 kHz speech (the pocketsphinx-testdata recordings joined into one file) through Kestrivo on one
# CPU thread without the speech gate, in alternating rounds; the best round of each model counts.
#
#   bash bench/model_cost.sh KESTRIVO ROUNDS MODEL.onnx[:SIDECAR.json] [MODEL.onnx[:SIDECAR.json] ...]
set -euo pipefail
kestrivo=$1 rounds=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
sox $(ls /usr/share/pocketsphinx/test/data/librivox/*.wav /usr/share/pocketsphinx/test/data/cards/*.wav) \
  -r 16000 -c 1 "$work/in/joined.wav"
declare -A best
for ((r = 0; r < rounds; r++)); do
  for entry in "$@"; do
    model=${entry%%:*} sidecar=${entry#*:}
    args=(--model "$model")
    [ "$sidecar" != "$entry" ] && args+=(--sidecar "$sidecar")
    start=$(date +%s.%N)
    "$kestrivo" "$work/in" --cpu --threads 1 --no-vad "${args[@]}" --jsonl "$work/out.jsonl" >/dev/null 2>&1 || true
    t=$(echo "$(date +%s.%N) - $start" | bc)
    windows=$(grep -o '"windows":[0-9]*' "$work/out.jsonl" | cut -d: -f2)
    ms=$(echo "scale=1; 1000 * $t / $windows" | bc)
    if [ -z "${best[$model]:-}" ] || (( $(echo "$ms < ${best[$model]}" | bc) )); then best[$model]=$ms; fi
  done
done
first=""
for entry in "$@"; do
  model=${entry%%:*}
  [ -z "$first" ] && first=${best[$model]}
  echo "$(basename "$model"): ${best[$model]} ms per window (whole run / windows, ${windows} windows), $(echo "scale=2; ${best[$model]} / $first" | bc)x the first model"
done
