#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (as root) and builds the
# cross-compiled third-party pieces into a cache folder outside the tree:
#   libbz2 for the Windows target, Boost.Iostreams' bzip2 filter.
# Idempotent: a second run only checks what is already there.
set -euo pipefail

DEPS_DIR=${QU_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quinstall-deps}
CROSS=x86_64-w64-mingw32
CC_CROSS=$CROSS-gcc-posix
CXX_CROSS=$CROSS-g++-posix

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 fonts-wine xvfb x11-apps x11-utils imagemagick
  libboost-dev googletest cmake make g++ dpkg-dev xz-utils ca-certificates
  libbz2-dev bzip2 pbzip2 lbzip2 python3
  osslsigncode openssl
  # Glyphs for the pictures of every language (tools/screenshots.sh): Wine's
  # own Tahoma has no Greek and no Chinese.
  fonts-dejavu-core fonts-wqy-microhei
  # ... and the Unix locales of their languages (made by tools/screenshots.sh
  # with localedef): Wine names files in the locale's character set.
  locales
)

have_all() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || return 1
  done
}

add_source_entries() {
  # apt-get source needs deb-src lines mirroring the configured deb ones.
  local out=/etc/apt/sources.list.d/quinstall-src.sources
  [ -f "$out" ] && return 0
  local f
  : > "$out.tmp"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in *quinstall-src.sources) continue ;; esac
    # Copy each stanza whose Types include deb, as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
      {
        n = split($0, line, "\n"); keep = 0; text = ""
        for (i = 1; i <= n; i++) {
          if (line[i] ~ /^Types:/) {
            if ((" " line[i] " ") ~ /[ \t]deb[ \t]/) keep = 1
            line[i] = "Types: deb-src"
          }
          text = text line[i] "\n"
        }
        if (keep) print text
      }' "$f" >> "$out.tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/quinstall-src.list || true
  fi
  mv "$out.tmp" "$out"
  return 1   # tells the caller the lists must be refreshed
}

export DEBIAN_FRONTEND=noninteractive
# Other builds on the same machine may hold apt's locks for a while.
apt_wait=(-o DPkg::Lock::Timeout=600)
need_update=0
add_source_entries || need_update=1
if ! have_all; then
  need_update=1
fi
if [ "$need_update" = 1 ]; then
  apt-get "${apt_wait[@]}" update -qq
fi
if ! have_all; then
  apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
fi

mkdir -p "$DEPS_DIR"
cd "$DEPS_DIR"

# --- libbz2 for the target ----------------------------------------------------
if [ ! -f "$DEPS_DIR/lib/libbz2.a" ]; then
  rm -rf src-bzip2 && mkdir -p src-bzip2 && cd src-bzip2
  apt-get source -qq --download-only bzip2 >/dev/null
  orig=$(ls bzip2_*.orig.tar.* | head -n1)
  tar xf "$orig"
  dir=$(find . -maxdepth 1 -type d -name 'bzip2-*' | head -n1)
  cd "$dir"
  objs=()
  for c in blocksort huffman crctable randtable compress decompress bzlib; do
    $CC_CROSS -O2 -D_FILE_OFFSET_BITS=64 -c "$c.c" -o "$c.o"
    objs+=("$c.o")
  done
  mkdir -p "$DEPS_DIR/lib" "$DEPS_DIR/include"
  $CROSS-ar rcs "$DEPS_DIR/lib/libbz2.a" "${objs[@]}"
  cp bzlib.h "$DEPS_DIR/include/"
  cd "$DEPS_DIR" && rm -rf src-bzip2
fi

# --- Boost headers for the cross compiler -------------------------------------
# A folder holding only a link to the Debian headers, so that the host's
# /usr/include never enters the cross compiler's search path.
mkdir -p "$DEPS_DIR/boost-include"
ln -sfn /usr/include/boost "$DEPS_DIR/boost-include/boost"

# --- Boost.Iostreams' bzip2 filter --------------------------------------------
if [ ! -f "$DEPS_DIR/lib/libboost_iostreams_bzip2.a" ]; then
  rm -rf src-boost && mkdir -p src-boost && cd src-boost
  apt-get source -qq --download-only boost1.74 >/dev/null
  orig=$(ls boost1.74_*.orig.tar.* | head -n1)
  tar xf "$orig" --wildcards '*/libs/iostreams/src/bzip2.cpp'
  src=$(find . -path '*libs/iostreams/src/bzip2.cpp' | head -n1)
  $CXX_CROSS -O2 -std=c++17 -DBOOST_IOSTREAMS_NO_LIB -DBOOST_IOSTREAMS_USE_DEPRECATED=0 \
    -isystem "$DEPS_DIR/boost-include" -I "$DEPS_DIR/include" -c "$src" -o bzip2.o
  $CROSS-ar rcs "$DEPS_DIR/lib/libboost_iostreams_bzip2.a" bzip2.o
  cd "$DEPS_DIR" && rm -rf src-boost
fi

echo "$DEPS_DIR"
