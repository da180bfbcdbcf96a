#!/usr/bin/env bash
# Makes the small compressed-format fixtures under tests/fixtures/audio/ with Debian's ffmpeg, flac and
# python3. Re-run it only to change the fixtures; its output is committed.
#
# Every fixture holds 0.4 s of the same deterministic signal, channel c (from 0) of C being
#   0.35 sin(2 pi (200 t + 1500 t^2)) + 0.2 sin(2 pi (500 + 150 c) t)
# (a chirp from 200 Hz to 1400 Hz plus one steady tone per channel). tests/audio_source_signal.h
# computes the same signal so the tests can correlate what the decoders deliver with it.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/fixtures/audio
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

duration=0.4
signal() { # rate channels -> ffmpeg lavfi input arguments
  local rate=$1 channels=$2 expr="" c
  for ((c = 0; c < channels; c++)); do
    [ -n "$expr" ] && expr+="|"
    expr+="0.35*sin(2*PI*(200*t+1500*t*t))+0.2*sin(2*PI*$((500 + 150 * c))*t)"
  done
  echo "-f lavfi -i aevalsrc=${expr}:s=${rate}:d=${duration}"
}
# ffmpeg with the output file last; bit-exact output keeps re-made fixtures identical (no random
# OGG serial numbers, no encoder version tags).
ff() { ffmpeg -nostdin -v error -y "${@:1:$#-1}" -fflags +bitexact -flags:a +bitexact "${@: -1}"; }

# MP3, constant and variable bit rate, at the rates of the three MPEG versions.
for rate in 8000 22050 44100 48000; do
  if ((rate < 32000)); then cbr=32k; else cbr=64k; fi
  for ch in 1 2; do
    # shellcheck disable=SC2046
    ff $(signal "$rate" "$ch") -c:a libmp3lame -b:a "$cbr" "$out/mp3_cbr_${rate}_${ch}ch.mp3"
    # shellcheck disable=SC2046
    ff $(signal "$rate" "$ch") -c:a libmp3lame -q:a 7 "$out/mp3_vbr_${rate}_${ch}ch.mp3"
  done
done

# FLAC at 16 and 24 bits, stereo and 6 channels (low rates keep the files small).
flac_fixture() { # rate channels bits name
  # shellcheck disable=SC2046
  ff $(signal "$1" "$2") -c:a "pcm_s$3le" "$tmp/src.wav"
  flac -s -f --best --no-padding -o "$out/$4" "$tmp/src.wav" 2>/dev/null
}
flac_fixture 22050 2 16 flac16_2ch.flac
flac_fixture 16000 2 24 flac24_2ch.flac
flac_fixture 8000 6 16 flac16_6ch.flac

# OGG Vorbis mono and stereo, and an OGG file holding Opus instead.
# shellcheck disable=SC2046
ff $(signal 44100 1) -c:a libvorbis -q:a 0 "$out/vorbis_44100_1ch.ogg"
# shellcheck disable=SC2046
ff $(signal 22050 2) -c:a libvorbis -q:a 0 "$out/vorbis_22050_2ch.ogg"
# shellcheck disable=SC2046
ff $(signal 48000 1) -c:a libopus -b:a 16k -f ogg "$out/opus_48000_1ch.ogg"

# MP3 carried inside a RIFF/WAVE file (format tag 0x0055).
# shellcheck disable=SC2046
ff $(signal 22050 1) -c:a libmp3lame -b:a 32k -f wav "$out/mp3_in_wav_22050_1ch.wav"

# Edited copies: a FLAC whose STREAMINFO says 0 samples; an OGG Vorbis whose last page carries the
# granule position -1 (length unknown), one whose rate reads negative as a signed 32-bit value, and
# three whose comment header claims a vendor string, a comment count or a comment far beyond the
# packet (page checksums recomputed); MP3-in-WAV files without a 'data' chunk and with a payload that
# is not MP3.
/usr/bin/python3 - "$out" <<'EOF'
import struct, sys
out = sys.argv[1]

flac = bytearray(open(f"{out}/flac16_2ch.flac", "rb").read())
assert flac[:4] == b"fLaC" and flac[4] & 0x7F == 0  # STREAMINFO comes first
flac[21] &= 0xF0  # the 36-bit total sample count spans the low nibble of byte 21 and bytes 22-25
flac[22:26] = b"\0\0\0\0"
open(f"{out}/flac_total0.flac", "wb").write(flac)

def ogg_crc(data):
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc

ogg = bytearray(open(f"{out}/vorbis_22050_2ch.ogg", "rb").read())
last = ogg.rfind(b"OggS")
segments = ogg[last + 26]
length = 27 + segments + sum(ogg[last + 27:last + 27 + segments])
ogg[last + 6:last + 14] = b"\xff" * 8
ogg[last + 22:last + 26] = b"\0\0\0\0"
ogg[last + 22:last + 26] = struct.pack("<I", ogg_crc(ogg[last:last + length]))
open(f"{out}/vorbis_unknown_length.ogg", "wb").write(ogg)

ogg = bytearray(open(f"{out}/vorbis_44100_1ch.ogg", "rb").read())
segments = ogg[26]
start = 27 + segments  # the identification packet: "\x01vorbis", version, channels, rate
assert ogg[start:start + 7] == b"\x01vorbis"
ogg[start + 12:start + 16] = struct.pack("<I", 0x80000000)
ogg[22:26] = b"\0\0\0\0"
ogg[22:26] = struct.pack("<I", ogg_crc(ogg[:start + sum(ogg[27:27 + segments])]))
open(f"{out}/vorbis_rate_2g.ogg", "wb").write(ogg)

def set_comment_field(name, field, value):
    ogg = bytearray(open(f"{out}/vorbis_44100_1ch.ogg", "rb").read())
    page = ogg.find(b"OggS", 4)  # the comment packet opens the second page
    segments = ogg[page + 26]
    start = page + 27 + segments
    assert ogg[start:start + 7] == b"\x03vorbis"
    vendor = struct.unpack("<I", ogg[start + 7:start + 11])[0]
    count = start + 11 + vendor
    offset = {"vendor_length": start + 7, "comment_count": count, "comment_length": count + 4}[field]
    assert field != "comment_length" or struct.unpack("<I", ogg[count:count + 4])[0] > 0
    ogg[offset:offset + 4] = struct.pack("<I", value)
    length = 27 + segments + sum(ogg[page + 27:page + 27 + segments])
    ogg[page + 22:page + 26] = b"\0\0\0\0"
    ogg[page + 22:page + 26] = struct.pack("<I", ogg_crc(ogg[page:page + length]))
    open(f"{out}/{name}", "wb").write(ogg)

set_comment_field("vorbis_comment_count_huge.ogg", "comment_count", 0x10000000)
set_comment_field("vorbis_vendor_length_huge.ogg", "vendor_length", 0x7FFFFFF0)
set_comment_field("vorbis_comment_length_huge.ogg", "comment_length", 0x7FFFFFF0)

wav = open(f"{out}/mp3_in_wav_22050_1ch.wav", "rb").read()
data = wav.find(b"data")
header = bytearray(wav[:data])
header[4:8] = struct.pack("<I", len(header) - 8)
open(f"{out}/mp3_in_wav_no_data.wav", "wb").write(header)
payload = (b"this is not an MP3 stream. " * 40)[:len(wav) - data - 8]
open(f"{out}/mp3_in_wav_bad_payload.wav", "wb").write(wav[:data + 8] + payload)
EOF

ls -l "$out"
