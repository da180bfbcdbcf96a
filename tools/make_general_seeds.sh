#!/usr/bin/env bash
# Writes the starting inputs of the general decoder's fuzz target (fuzz/corpus/decode_general/) with Debian's
# ffmpeg and sox: a quarter of a second of speech in each container and codec it reads, kept small so
# that the fuzzer's mutations reach far into each. Re-run it only to change the seeds; its output is
# committed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/decode_general
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

speech=$tmp/speech.wav
sox -R /usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav "$speech" trim 0.5 0.25
# Bit-exact output keeps re-made seeds identical (no random Ogg serial numbers, no encoder tags).
ff() { ffmpeg -nostdin -v error -y "${@:1:$#-1}" -fflags +bitexact -flags +bitexact "${@: -1}"; }
video="-f lavfi -i color=c=gray:s=16x16:r=4:d=0.25"

ff -i "$speech" -c:a libopus -b:a 12k "$out/opus.opus"
ff -i "$speech" -c:a libopus -b:a 12k "$out/opus.webm"
# A chained Ogg stream: the mono link, then a 5.1 one.
ff -i "$speech" -af "pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0" -c:a libopus -b:a 12k -mapping_family 1 \
  "$tmp/surround.opus"
cat "$out/opus.opus" "$tmp/surround.opus" >"$out/chained.opus"
ff -i "$speech" -c:a aac -b:a 24k "$out/aac.m4a"
ff -i "$speech" -c:a aac -b:a 24k "$out/adts.aac"
ff -i "$speech" -t 0.1 -c:a alac "$out/alac.m4a"
ff -i "$speech" -c:a aac -b:a 24k "$out/aac.mov"
ff -i "$speech" -c:a libvorbis -q:a 0 "$out/vorbis.mkv"
ff $video -i "$speech" -c:v mpeg4 -c:a aac -b:a 24k "$out/video_aac.mp4"
ff $video -i "$speech" -c:v mpeg4 -c:a libmp3lame -b:a 32k "$out/video_mp3.avi"
ff $video -an -c:v mpeg4 "$out/no_audio.mp4"
ff -i "$speech" -f lavfi -i sine=f=440:d=0.25 -map 0 -map 1 -c:a libopus -b:a 12k "$out/two_audio.mkv"
ff -i "$speech" -c:a wmav2 -b:a 24k "$out/wma.wma"
ff -i "$speech" -c:a ac3 -b:a 64k "$out/ac3.ac3"
ff -i "$speech" -c:a eac3 -b:a 64k "$out/eac3.eac3"
ff -i "$speech" -ar 8000 -c:a libgsm "$out/gsm.mov"
ff -i "$speech" -t 0.05 -c:a pcm_f32le "$out/float.mkv"
sox -R "$speech" -r 8000 -t amr-nb "$out/amr_nb.amr"
ff -i "$out/amr_nb.amr" -c:a copy "$out/amr_nb.3gp"
{ head -c 64 /dev/zero; ffmpeg -nostdin -v error -i "$speech" -c:a libmp3lame -b:a 32k -f mp3 -fflags +bitexact -; } \
  >"$out/mp3_after_junk.mp3"
ls -l "$out"
