#!/usr/bin/env bash
# The command-line tests of the Windows build: kestrivo.exe runs under wine, the Linux build beside it on
# the same inputs, and their outputs must agree (compare_outputs.py says how closely).
#   tests/windows/windows_test.sh <Windows build folder> <Linux build folder> <wine prefix>
set -uo pipefail
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
# Wine reads the command line and file names in the locale's character set: UTF-8 here.
export WINEPREFIX=$3 WINEDEBUG=-all LC_ALL=C.UTF-8
src=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1
fi

# One wine server for all the runs: one that quits between two runs can lose the second one's output.
/usr/lib/wine/wineserver -p
work=$(mktemp -d)
trap '/usr/lib/wine/wineserver -k; rm -rf "$work"' EXIT
cd "$work"
failures=0
pass() { echo "[ OK ] $1"; }
fail() { echo "[FAIL] $1: $2"; failures=$((failures + 1)); }
normal() { sed -e 's/\r$//' -e 's|\\|/|g' "$@"; }
compare() { python3 "$src/tests/windows/compare_outputs.py" "$@"; }
# Runs a program, keeping its output in <name>.out and <name>.err and its exit code in <name>.code.
run_linux() { local name=$1; shift; "$linux/kestrivo" "$@" >"$name.out" 2>"$name.err"; echo $? >"$name.code"; }
run_win() { local name=$1; shift; "$wine" "$win/kestrivo.exe" "$@" >"$name.out" 2>"$name.err"; echo $? >"$name.code"; }
# Both builds on the same arguments; their standard output and exit codes must be the same.
same_as_linux() { # test name, arguments...
  local name=$1; shift
  run_linux "$name.linux" "$@"
  run_win "$name.win" "$@"
  if ! cmp -s "$name.linux.code" "$name.win.code"; then
    fail "$name" "exit code $(cat "$name.win.code") on Windows, $(cat "$name.linux.code") on Linux"
  elif ! compare text "$name.linux.out" "$name.win.out" >"$name.diff"; then
    fail "$name" "standard output differs:"$'\n'"$(head -20 "$name.diff")"
  else
    pass "$name"
  fi
}
# Both JSONL files of the same run: the same files with the same scores.
scores_agree() { # test name, Linux JSONL, Windows JSONL
  if compare scores "$2" "$3" >"$1.table"; then pass "$1"; else fail "$1" "scores differ:"$'\n'"$(cat "$1.table")"; fi
}

mkdir -p in/real in/fake
cp "$src/tests/fixtures/speech_16k.wav" in/real/
cp "$src/tests/fixtures/audio/mp3_cbr_44100_1ch.mp3" "$src/tests/fixtures/audio/flac16_2ch.flac" \
  "$src/tests/fixtures/audio/vorbis_44100_1ch.ogg" "$src/tests/fixtures/audio/mp3_in_wav_22050_1ch.wav" in/real/
[ -d "$linux/samples" ] && cp -r "$linux/samples/." in/
cp "$src/tests/fixtures/models/static64000.onnx" "$src/tests/fixtures/models/static64000.json" .

same_as_linux preproc_details in -r --preproc --details
same_as_linux test_model_details in -r --cpu --details --model static64000.onnx
same_as_linux bundled_detector in -r --cpu
# Each build writes its own CSV and JSONL of the same run; the scores must agree.
run_linux bundled_files.linux in -r --cpu --csv linux.csv --jsonl linux.jsonl
run_win bundled_files.win in -r --cpu --csv win.csv --jsonl win.jsonl
scores_agree bundled_scores linux.jsonl win.jsonl
run_linux model_files.linux in -r --cpu --model static64000.onnx --jsonl model_linux.jsonl
run_win model_files.win in -r --cpu --model static64000.onnx --jsonl model_win.jsonl
scores_agree test_model_scores model_linux.jsonl model_win.jsonl

# A resume after a cut-short run: the first file is in the CSV, the rest is done and appended.
# One CSV name for both runs, since the summary names it.
head -2 linux.csv >resume.csv && run_linux resume.linux in -r --cpu --resume resume.csv && mv resume.csv resume_linux.csv
head -2 win.csv >resume.csv && run_win resume.win in -r --cpu --resume resume.csv && mv resume.csv resume_win.csv
if ! cmp -s resume.linux.code resume.win.code || ! compare text resume.linux.out resume.win.out >resume.diff; then
  fail resume "the resumed run differs from Linux's:"$'\n'"$(cat resume.diff)"
elif ! compare text resume_linux.csv resume_win.csv >resume.diff ||
  ! compare text resume_win.csv win.csv >/dev/null; then
  fail resume "the resumed CSV differs from Linux's or from the whole run's:"$'\n'"$(cat resume.diff)"
else
  pass resume
fi

# Non-ASCII names for the input, the model and the CSV.
mkdir -p "données"
cp "$src/tests/fixtures/speech_16k.wav" "données/parole_é_ü_日本.wav"
cp static64000.onnx "modèle_ü.onnx" && cp static64000.json "modèle_ü.json"
same_as_linux non_ascii_names "données/parole_é_ü_日本.wav" --cpu --model "modèle_ü.onnx" --csv "résultats_ß.csv"
run_win non_ascii_csv "données/parole_é_ü_日本.wav" --cpu --model "modèle_ü.onnx" --csv "résultats_ß.csv"
if [ -s "résultats_ß.csv" ] && normal "résultats_ß.csv" | grep -q "parole_é_ü_日本.wav"; then
  pass non_ascii_csv
else
  fail non_ascii_csv "the CSV file or its row with the name is missing"
fi

# The null device as input: a character device, refused like /dev/null on Linux.
run_linux null_device.linux /dev/null --cpu
run_win null_device.win NUL --cpu
# The name column is as wide as the longest name; what follows it must be the same.
if cmp -s null_device.linux.code null_device.win.code &&
  [ "$(sed -E 's/^[^ ]+ +: //' null_device.linux.out)" = "$(normal null_device.win.out | sed -E 's/^[^ ]+ +: //')" ]; then
  pass null_device
else
  fail null_device "NUL gives another result than /dev/null on Linux:"$'\n'"$(normal null_device.win.out null_device.win.err)"
fi

# Without onnxruntime.dll beside the program: the two "[model]" lines and exit code 1.
mkdir -p no_runtime
cp "$win/kestrivo.exe" "$win/silero_vad.onnx" "$win/detector.onnx" "$win/detector.json" no_runtime/
"$wine" no_runtime/kestrivo.exe in/real/speech_16k.wav --cpu >no_runtime.out 2>no_runtime.err
code=$?
expected='[model] cannot load onnxruntime.dll from the application directory (place onnxruntime.dll + onnxruntime_providers_shared.dll beside the exe; DirectML.dll is in-box in System32)
[model] Cannot classify without a model. Fix the model/runtime, pass --model <file.onnx>, or use --preproc for front-end only.'
if [ "$code" = 1 ] && [ "$(normal no_runtime.err | tail -2)" = "$expected" ]; then
  pass missing_runtime
else
  fail missing_runtime "exit code $code:"$'\n'"$(normal no_runtime.err)"
fi

# --gpu 0 insists on DirectML; wine has no DirectX 12 device, so the set-up ends with the provider's
# refusal and the closing line.
run_win directml in/real/speech_16k.wav --gpu 0
last=$(normal directml.err | grep -v '^Failed to create DXGI factory' | tail -2)
if [ "$(cat directml.code)" = 1 ] && [[ "$(head -1 <<<"$last")" == "[model] AppendExecutionProvider_DML"* ]] &&
  [ "$(tail -1 <<<"$last")" = "$(tail -1 <<<"$expected")" ]; then
  pass directml_refused
else
  fail directml_refused "exit code $(cat directml.code):"$'\n'"$(normal directml.err)"
fi

# Without --cpu and --gpu DirectML is tried, and the CPU takes over after one notice.
run_win directml_auto in/real/speech_16k.wav
if [[ "$(cat directml_auto.code)" =~ ^[02]$ ]] &&
  [ "$(normal directml_auto.err | grep -c '^\[model\] DirectML did not start, so the detector runs on the CPU (')" = 1 ] &&
  grep -q 'P(fake)=' directml_auto.out; then
  pass directml_falls_back
else
  fail directml_falls_back "exit code $(cat directml_auto.code):"$'\n'"$(normal directml_auto.err)"
fi

# The general decoder's content: the Windows build has no FFmpeg, and the reason says so. A walk still
# takes the file (by its extension), so it is reported rather than left out.
mkdir -p general
cp "$src/fuzz/corpus/decode_general/opus.opus" general/Note.OPUS
run_win no_ffmpeg general --preproc --no-vad
reason='UNSUPPORTED  (no decoder for this content (bytes 4F 67 67 53 00 02 00 00): this build has no FFmpeg for Opus,'
reason+=' AAC, video containers, AMR, WMA and AC-3)'
if [ "$(cat no_ffmpeg.code)" = 1 ] && normal no_ffmpeg.out | grep -F "general/Note.OPUS " | grep -qF " : $reason"; then
  pass no_ffmpeg
else
  fail no_ffmpeg "exit code $(cat no_ffmpeg.code):"$'\n'"$(normal no_ffmpeg.out no_ffmpeg.err)"
fi

# The service is not part of the Windows build: it says so and exits 1.
run_win serve serve --cpu
if [ "$(cat serve.code)" = 1 ] && normal serve.err | grep -q '^\[serve\] kestrivo serve is not part of this build'; then
  pass serve_left_out
else
  fail serve_left_out "exit code $(cat serve.code):"$'\n'"$(normal serve.err)"
fi

echo "[windows] bundled detector, then the test model (tests/fixtures/models/static64000.onnx):"
cat bundled_scores.table test_model_scores.table 2>/dev/null
if ((failures)); then
  echo "[windows] $failures test(s) failed"
  exit 1
fi
echo "[windows] all tests passed"
