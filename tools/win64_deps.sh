#!/usr/bin/env bash
# Cross-builds the decoder libraries for Windows x64 (static, mingw-w64) from Debian's own source
# packages, once, into a prefix outside the tree. Debian ships no mingw builds of them.
#   tools/win64_deps.sh <cache directory>    -> <cache>/win64-deps/prefix
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
top=$1/win64-deps
prefix=$top/prefix
[ -f "$prefix/.complete-1" ] && exit 0

src=$top/src
downloads=$top/downloads
mkdir -p "$src" "$prefix" "$downloads" "$top/apt/lists/partial" "$top/apt/archives/partial"

# A private apt configuration with a source line, so the system's sources stay as they are.
cat > "$top/apt/sources.list" <<EOF
deb-src http://deb.debian.org/debian bookworm main
EOF
cat > "$top/apt/apt.conf" <<EOF
Dir::Etc::SourceList "$top/apt/sources.list";
Dir::Etc::SourceParts "/nonexistent";
Dir::State::Lists "$top/apt/lists";
Dir::Cache "$top/apt";
APT::Sandbox::User "root";
EOF
export APT_CONFIG=$top/apt/apt.conf
packages=(libogg libvorbis flac opus mpg123 lame libsndfile nettle)
for p in "${packages[@]}"; do
  if ! ls "$downloads/${p}"_*.dsc >/dev/null 2>&1; then
    [ -f "$top/apt/.updated" ] || { apt-get update -qq && touch "$top/apt/.updated"; }
    # mpg123's signature file is missing from the archive: that one download fails, the rest is there.
    (cd "$downloads" && apt-get source -qq --download-only "$p" 2>/dev/null) || true
  fi
  ls "$downloads/${p}"_*.orig.tar.* >/dev/null
  [ -f "$prefix/.built-$p" ] && continue
  rm -rf "${src:?}/$p"
  (cd "$src" && dpkg-source --no-check -x "$(ls "$downloads/${p}"_*.dsc | head -1)" "$p" >/dev/null 2>&1)
done
# Debian's patches to lame and nettle need the autotools; their original tarballs build as they are.
for p in lame nettle; do
  [ -f "$prefix/.built-$p" ] && continue
  rm -rf "${src:?}/$p" && mkdir "$src/$p"
  tar -xzf "$downloads/${p}"_*.orig.tar.gz -C "$src/$p" --strip-components=1
done

host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
# Each library's build talks into its own log, shown only when the build fails.
logged() { # log file, command...
  local log=$1; shift
  "$@" >>"$log" 2>&1 || { tail -40 "$log" >&2; echo "[win64-deps] failed; the whole log is $log" >&2; exit 1; }
}
cmake_lib() { # source directory, extra cmake arguments...
  local s=$1; shift
  local log=$s/build-win.log
  [ -f "$prefix/.built-${s##*/}" ] && return
  logged "$log" cmake -S "$s" -B "$s/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/tools/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DKESTRIVO_WIN64_DEPS="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  logged "$log" nice -n 10 cmake --build "$s/build-win" -j2
  logged "$log" cmake --install "$s/build-win"
  touch "$prefix/.built-${s##*/}"
}
autotools_lib() { # source directory, extra configure arguments...
  local s=$1; shift
  local log=$s/build-win.log
  [ -f "$prefix/.built-${s##*/}" ] && return
  (cd "$s" && logged "$log" ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" &&
    logged "$log" nice -n 10 make -j2 && logged "$log" make install)
  touch "$prefix/.built-${s##*/}"
}

echo "[win64-deps] libogg libvorbis flac"
cmake_lib "$src/libogg" -DINSTALL_DOCS=OFF
cmake_lib "$src/libvorbis"
cmake_lib "$src/flac" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
  -DBUILD_CXXLIBS=OFF -DWITH_OGG=ON
echo "[win64-deps] opus"
# Its CMake build lacks a file in this release; the configure script needs fortification off for mingw.
autotools_lib "$src/opus" --disable-doc --disable-extra-programs CFLAGS="-O2 -D_FORTIFY_SOURCE=0"
echo "[win64-deps] mpg123 lame"
autotools_lib "$src/mpg123" --with-default-audio=dummy --with-audio=dummy --disable-modules
autotools_lib "$src/lame" --disable-frontend --disable-decoder
echo "[win64-deps] libsndfile"
cmake_lib "$src/libsndfile" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_EXTERNAL_LIBS=ON \
  -DENABLE_MPEG=ON -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_PKGCONFIG_MODULE=ON \
  -DCMAKE_C_FLAGS="-DFLAC__NO_DLL"
echo "[win64-deps] nettle"
# Only the hashes are used; the public-key part would need GMP.
autotools_lib "$src/nettle" --disable-public-key --disable-openssl --disable-documentation --disable-assembler
# The JSON library is headers only; its CMake package finds them relative to itself.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
touch "$prefix/.complete-1"
