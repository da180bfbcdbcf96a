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
