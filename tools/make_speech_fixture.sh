#!/usr/bin/env bash
# Makes tests/fixtures/speech_16k.wav (a short espeak-ng phrase, 16 kHz mono 16-bit) and its per-chunk
# speech probabilities from the independent Node.js reference (tools/vad_reference.mjs).
#   tools/make_speech_fixture.sh [silero_vad.onnx]
set -euo pipefail
cd "$(dirname "$0")/.."
model=${1:-build/silero_vad.onnx}
out=tests/fixtures/speech_16k.wav
tmp=$(mktemp --suffix=.wav)
trap 'rm -f "$tmp"' EXIT
espeak-ng -v en -s 160 -w "$tmp" "Is this voice real?"
sox "$tmp" -r 16000 -c 1 -b 16 -e signed-integer "$out"
node tools/vad_reference.mjs "$model" "$out" > tests/fixtures/speech_16k.vad_expected.txt
