#!/bin/bash
# Runs the README's command examples as a user would type them: every indented example line that calls
# build/kestrivo, except the synopsis and those that need a model or files of the user's own. The files
# they name are made here (speech by espeak-ng, an MP3 and an MP4 by ffmpeg). Each example must end with
# exit code 0 (REAL, NO_SPEECH) or 2 (AI) and print something; a pipeline fails with any of its parts.
#   readme_examples_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
readme=$(cd "$2" && pwd)/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

speak() { espeak-ng -w "$1" "$2" 2>/dev/null || exit 1; }
speak recording.wav "This recording was read aloud by a speech synthesiser."
speak first.wav "The first of two files."
speak second.wav "The second file, which becomes an MP3."
ffmpeg -loglevel error -i second.wav second.mp3 && rm second.wav || exit 1
ffmpeg -loglevel error -f lavfi -i color=c=black:s=64x64:d=3 -i recording.wav -shortest -c:v libx264 \
  -c:a aac talk.mp4 || exit 1
mkdir -p recordings/sub
speak recordings/a.wav "A file in the folder."
speak recordings/sub/b.wav "A file in a subfolder."

failures=0 examples=0
while IFS= read -r line; do
  command=${line#    }
  case $command in *"<"* | *"/path/to/"*) continue ;; esac
  # The service runs until it is stopped; tests/service/ starts and stops it.
  case $command in *"build/kestrivo serve"*) continue ;; esac
  examples=$((examples + 1))
  out=$(bash -o pipefail -c "${command//build\/kestrivo/$build/kestrivo}" 2>"$work/err")
  code=$?
  if { [ "$code" -ne 0 ] && [ "$code" -ne 2 ]; } || [ -z "$out" ]; then
    echo "FAIL: $command: exit code $code" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
  else
    echo "ok: $command"
  fi
done < <(grep -E '^    .*build/kestrivo' "$readme")

[ "$examples" -ge 5 ] || { echo "FAIL: only $examples examples found in $readme" >&2; exit 1; }
echo "$((examples - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
