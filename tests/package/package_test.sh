#!/bin/bash
# The Debian package as a user gets it: built with CPack from this build, lintian finds no error, its
# dependencies name the Debian package of every library the programs and the FFmpeg plugin link, it runs
# no ldconfig, and unpacked into a temporary root (dpkg -x) it reports its version, judges a recording
# through the bin/ link (with --cpu and without), decodes Opus through the plugin, merges, ships its
# recipes, completion and copyright notes, and its manual pages render without warnings with every
# section, kestrivo's listing every option of --help.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in cpack lintian dpkg-deb dpkg-shlibdeps man objdump; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || fail "cpack failed: $(cat "$work/cpack.log")"
version=$("$build/kestrivo" --version | sed 's/^Kestrivo //')
deb=$work/out/kestrivo_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$work/out")"

lintian "$deb" >"$work/lintian.log" 2>&1 || true
! grep -q '^E: ' "$work/lintian.log" || fail "lintian errors: $(grep '^E: ' "$work/lintian.log")"

# Every library the two programs and the FFmpeg plugin link comes from a Debian package that Depends names.
depends=$(dpkg-deb -f "$deb" Depends)
for program in kestrivo kestrivo-merge libkestrivo-ffmpeg.so; do
  for library in $(objdump -p "$build/$program" | awk '/NEEDED/ {print $2}'); do
    # Every reader here reads its input to the end: an early exit would kill the writer with SIGPIPE,
    # which pipefail turns into a failure.
    path=$(ldconfig -p | awk -v l="$library" '$1 == l && /x86-64/ && !found {print $NF; found = 1}')
    [ -n "$path" ] || fail "$library not found by ldconfig"
    package=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed -n '1s/:.*//p') || true
    [ -n "$package" ] || package=$(dpkg -S "$path" | sed -n '1s/:.*//p')
    tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -xF "$package" >/dev/null || fail "$program links $library of $package, not in Depends: $depends"
  done
done

root=$work/root
dpkg -x "$deb" "$root"
[ "$(readlink "$root/usr/bin/kestrivo")" = ../lib/kestrivo/kestrivo ] || fail "usr/bin/kestrivo is not a link into lib/kestrivo"
for f in kestrivo kestrivo-merge kestrivo-shard libkestrivo-ffmpeg.so libonnxruntime.so.1 silero_vad.onnx \
  silero_vad.LICENSE detector.onnx detector.json detector.LICENSE aasist.onnx aasist.json aasist.LICENSE; do
  [ -f "$root/usr/lib/kestrivo/$f" ] || fail "usr/lib/kestrivo/$f is missing"
done
[ "$("$root/usr/bin/kestrivo" --version)" = "Kestrivo $version" ] || fail "--version through the link"

# The private runtime needs no ldconfig: the maintainer scripts run none, and no trigger asks for it.
control=$work/control
dpkg-deb -e "$deb" "$control"
! grep -rqs ldconfig "$control" || fail "a maintainer script or trigger runs ldconfig: $(grep -rl ldconfig "$control")"
# The copyright file names what the bundled runtime carries.
for carried in curl "Mbed TLS" "License: Apache-2.0"; do
  grep -q "$carried" "$root/usr/share/doc/kestrivo/copyright" || fail "the copyright file does not name $carried"
done
# The recipes and the bash completion ship, and kestrivo-shard answers --help.
for f in usr/share/kestrivo/cluster/parallel-shards.sh usr/share/kestrivo/cluster/slurm-array.sbatch \
  usr/share/kestrivo/cluster/indexed-job.yaml usr/share/bash-completion/completions/kestrivo; do
  [ -f "$root/$f" ] || fail "$f is missing"
done
# Read whole before matching: grep -q leaves at the first match, and a writer still writing would die of
# SIGPIPE, which pipefail reports as a failure.
shard_help=$("$root/usr/bin/kestrivo-shard" --help) || fail "kestrivo-shard --help exits with $?"
grep -q '^usage: kestrivo-shard K N' <<<"$shard_help" || fail "kestrivo-shard --help: $shard_help"

# A detection from the unpacked root: the link finds the runtime, both models and the sidecar beside
# the real file, not in the build folder (it is moved out of the way by running from elsewhere).
espeak-ng -w "$work/synthetic.wav" "This sentence was spoken by a machine." 2>/dev/null
status=0
(cd "$work" && env -u LD_LIBRARY_PATH "$root/usr/bin/kestrivo" synthetic.wav --cpu --csv run.csv >run.out 2>run.err) || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || fail "detection exit code $status: $(cat "$work/run.err")"
grep -q "P(fake)=" "$work/run.out" || fail "no verdict: $(cat "$work/run.out" "$work/run.err")"
# Start-up lines name a model beside the running program by its name alone, any other by its path.
grep -q "^\[model\] detector.onnx " "$work/run.err" || fail "the default detector was not the installed one: $(cat "$work/run.err")"
grep -q "^\[vad\] silero_vad.onnx " "$work/run.err" || fail "the speech gate was not the installed one"
"$root/usr/bin/kestrivo-merge" -o "$work/merged.csv" "$work/run.csv" 2>/dev/null || fail "kestrivo-merge from the package"
# The first command a user types: no --cpu, a runtime without CUDA, so the CPU without a notice and the
# same verdict as with --cpu.
status=0
(cd "$work" && env -u LD_LIBRARY_PATH "$root/usr/bin/kestrivo" synthetic.wav >auto.out 2>auto.err) || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || fail "detection without --cpu: exit code $status: $(cat "$work/auto.err")"
! grep -q 'CUDA' "$work/auto.err" || fail "a notice of CUDA from a runtime without it: $(cat "$work/auto.err")"
[ "$(grep -c '^\[model\] detector.onnx  (CPU, ' "$work/auto.err")" = 1 ] || fail "not on the CPU: $(cat "$work/auto.err")"
cmp -s "$work/run.out" "$work/auto.out" || fail "without --cpu the verdict differs: $(cat "$work/auto.out")"
! grep -q $'\x1b' "$work/auto.err" || fail "colour codes on standard error: $(cat -v "$work/auto.err")"
cmp "$work/run.csv" "$work/merged.csv" || fail "merging one CSV changed it"

# The FFmpeg plugin is found beside the real file, through the bin/ link, for an Opus file.
ffmpeg -nostdin -v error -f lavfi -i sine=d=1 -c:a libopus "$work/tone.opus"
(cd "$work" && env -u LD_LIBRARY_PATH "$root/usr/bin/kestrivo" tone.opus --preproc --no-vad >opus.out 2>opus.err) ||
  fail "Opus from the package: $(cat "$work/opus.out" "$work/opus.err")"
grep -q "tone.opus *: 48000 Hz 1ch 1.00s" "$work/opus.out" || fail "Opus from the package: $(cat "$work/opus.out")"

# The manual pages: no groff or man warning, every section, and every option of --help in kestrivo's.
page=$root/usr/share/man/man1/kestrivo.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/page.txt") || fail "man -l failed: $warnings"
[ -z "$warnings" ] || fail "man -l warns: $warnings"
grep -q '^NAME' "$work/page.txt" && grep -q 'kestrivo - ' "$work/page.txt" || fail "no NAME section in the page"
for option in $("$root/usr/bin/kestrivo" --help | grep -oE '(^| )--?[a-z][a-z0-9-]*' | sort -u); do
  grep -q -- "$option" "$work/page.txt" || fail "the manual page lacks $option"
done
for program in kestrivo-merge kestrivo-shard; do
  MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$program.1.gz" 2>&1 >/dev/null | grep . && fail "$program page warns"
done
for program in kestrivo kestrivo-merge kestrivo-shard; do
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$program.1.gz" >"$work/$program.txt" 2>/dev/null
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -qx "$section" "$work/$program.txt" || fail "the $program page has no $section section"
  done
done
# The service's systemd unit: installed, enabled by nothing in the package, sandboxed, run as the user
# that postinst makes (adduser, which Depends names).
unit=$root/usr/lib/systemd/system/kestrivo.service
[ -f "$unit" ] || fail "no usr/lib/systemd/system/kestrivo.service"
[ -z "$(find "$root" -path '*.wants/*')" ] || fail "the package enables its unit"
for setting in User=kestrivo ProtectSystem=strict PrivateTmp=yes NoNewPrivileges=yes \
  "ExecStart=/usr/bin/kestrivo serve \$KESTRIVO_OPTIONS"; do
  grep -qxF "$setting" "$unit" || fail "the unit lacks $setting"
done
dpkg-deb -e "$deb" "$work/control"
grep -q '^ *adduser --system .* kestrivo$' "$work/control/postinst" || fail "postinst does not make the kestrivo user"
grep -qx adduser <<<"$(tr ',' '\n' <<<"$depends" | awk '{print $1}')" || fail "Depends lacks adduser: $depends"

# The service from the unpacked root: ready on a free loopback port, one answer, SIGTERM, exit 0.
"$root/usr/bin/kestrivo" serve --cpu --listen 127.0.0.1:0 2>"$work/serve.err" &
serve_pid=$!
for _ in $(seq 600); do grep -q '^\[serve\] ready' "$work/serve.err" && break; sleep 0.1; done
port=$(sed -n 's/^\[serve\] listening on http:\/\/127.0.0.1:\([0-9]*\) .*/\1/p' "$work/serve.err")
[ -n "$port" ] || fail "the service did not start: $(cat "$work/serve.err")"
verdict=$(/usr/bin/python3 -c 'import json, sys, urllib.request
body = open(sys.argv[2], "rb").read()
request = urllib.request.Request("http://127.0.0.1:" + sys.argv[1] + "/v1/analyze", body, {"Content-Type": "audio/wav"})
print(json.load(urllib.request.urlopen(request, timeout=300))["verdict"])' "$port" "$work/synthetic.wav") ||
  fail "the service did not answer: $(cat "$work/serve.err")"
[ "$verdict" = AI ] || [ "$verdict" = REAL ] || fail "the service's verdict: $verdict"
kill -TERM "$serve_pid"
wait "$serve_pid" || fail "the service did not exit 0 on SIGTERM: $(cat "$work/serve.err")"

echo "package: $(basename "$deb") lintian-clean, Depends: $depends; runs, judges, merges and serves from a dpkg -x root"
