#!/bin/bash
# Debian packages the training recipe needs (run as root). svox pico and the mbrola voices live in
# Debian's non-free and contrib components, which this enables for bookworm if they are not yet.
set -euo pipefail
src=/etc/apt/sources.list.d/debian-contrib-non-free.sources
if ! grep -rqs 'non-free' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  cat > "$src" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: contrib non-free
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  python3-torch python3-onnx python3-numpy python3-sklearn python3-scipy \
  ffmpeg sox espeak-ng festival flite libttspico-utils rhvoice rhvoice-english sptk \
  mbrola mbrola-en1 mbrola-us1 mbrola-us2 mbrola-us3 mbrola-de2 mbrola-fr1 mbrola-es1 mbrola-it3 mbrola-nl2 \
  festvox-kallpc16k festvox-kdlpc16k festvox-us-slt-hts festvox-ca-ona-hts \
  festvox-czech-dita festvox-czech-krb festvox-czech-machac festvox-czech-ph \
  festvox-suopuhe-lj festvox-suopuhe-mv festvox-ru festvox-te-nsk festvox-hi-nsk festvox-mr-nsk \
  festvox-italp16k festvox-itapc16k festvox-ellpc11k \
  pocketsphinx-testdata
# libopus 1.5's neural speech models (FARGAN, a vocoder, and the deep packet-loss concealment that
# drives it) for make_copysyn.py --methods fargan,fargan_smooth,opus_plc. Debian 12 has libopus 1.3, so
# Debian 13's opus source package (BSD-3-Clause, the networks' weights in its release tarball) is built
# into a folder of its own, from a private apt list for that one suite; nothing is installed on the system.
opus_dir=/opt/kestrivo-train/opus
if [ ! -x "$opus_dir/bin/fargan_demo" ] || [ ! -e "$opus_dir/lib/libopus.so.0" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends build-essential
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial"
  echo 'deb-src http://deb.debian.org/debian trixie main' > "$work/sources.list"
  apt_private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_private[@]}" update
  (cd "$work" && apt-get "${apt_private[@]}" source --download-only opus)
  tar -xzf "$work"/opus_1.5*.orig.tar.gz -C "$work"
  (cd "$work"/opus-1.5* && ./configure -q --prefix="$opus_dir" --enable-deep-plc --disable-static --disable-doc \
      >/dev/null && make -s -j"$(nproc)" >/dev/null && make -s install >/dev/null &&
    mkdir -p "$opus_dir/bin" && install -m 0755 fargan_demo "$opus_dir/bin/")
fi
