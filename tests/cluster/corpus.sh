# Shared by the cluster recipe tests (sourced): a small corpus whose paths hold what a CSV field must
# carry (a comma, a line feed, non-ASCII bytes), with speech, a tone and a broken file, and the CSV file
# one run over the whole of it writes.
#   KESTRIVO, KESTRIVO_MERGE: the programs under test; the caller's working directory is a fresh folder.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

make_corpus() { # folder
  local c=$1
  mkdir -p "$c/sub/deeper"
  espeak-ng -w "$c/espeak one.wav" "The results of every shard come together in one file." 2>/dev/null
  espeak-ng -v en-us+f3 -w "$c/comma, name.wav" "A comma in a name must not split the row." 2>/dev/null
  espeak-ng -w "$c/line"$'\n'"feed.wav" "A line feed inside a quoted field." 2>/dev/null
  espeak-ng -v en-gb -w "$c/sub/caf"$'\xc3\xa9'".wav" "Bytes above one hundred and twenty seven sort last." 2>/dev/null
  sox -n -r 16000 -b 16 "$c/sub/deeper/tone.flac" synth 1.5 sine 440 vol 0.5
  printf 'RIFF\x04\x00\x00\x00WAVE' >"$c/sub/broken.wav"
  local f
  for f in "$c/espeak one.wav" "$c/comma, name.wav" "$c/sub/caf"$'\xc3\xa9'".wav"; do [ -s "$f" ] || fail "espeak-ng made no $f"; done
}

# The whole corpus in one process with the library's default thread count: the reference.
single_run() { # corpus csv
  local status=0
  "$KESTRIVO" "$1" -r --cpu --csv "$2" >single.log 2>&1 || status=$?
  [ "$status" -ne 1 ] || fail "the single run failed: $(cat single.log)"
  [ "$(grep -c . "$2")" -gt 6 ] || fail "the single run wrote too few rows"
}

# Drops the last row of a shard CSV, as if the shard had died right after the row before it. A record
# ends at a line feed outside quotes (every double quote toggles quoting, "" included).
drop_last_row() { # csv
  python3 - "$1" <<'PY' || fail "$1 holds no row to drop"
import sys
path = sys.argv[1]
data = open(path, 'rb').read()
starts, quoted = [0], False
for i, b in enumerate(data):
    if b == ord('"'):
        quoted = not quoted
    elif b == ord('\n') and not quoted and i + 1 < len(data):
        starts.append(i + 1)
if len(starts) < 2:
    sys.exit(1)
open(path, 'wb').write(data[:starts[-1]])
PY
}
