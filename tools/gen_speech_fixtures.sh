#!/usr/bin/env bash
# Writes the small synthetic speech recordings the end-to-end tests use into tests/fixtures/speech/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Names avoid the "_16k.wav" ending, which the batch walk skips as a dump file.
out=tests/fixtures/speech
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak-ng -w "$tmp/short.wav" "Every file is accounted for." 2>/dev/null
sox "$tmp/short.wav" -r 16000 -b 16 -c 1 "$out/short_16000hz.wav"
espeak-ng -s 140 -w "$tmp/long.wav" "Users screen recordings at scale and want correct verdicts, clear refusals and speed." 2>/dev/null
sox "$tmp/long.wav" -r 8000 -b 16 -c 1 "$out/long_8000hz.wav"
