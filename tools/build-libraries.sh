#!/usr/bin/env bash
# Builds the libraries of bgm2wav's cross-builds, libFLAC, libogg,
# libvorbis and libebur128, from Debian's own source packages, as static libraries
# installed under PREFIX, with each one's licence: for 64-bit Windows with
# MinGW-w64, or for the browser
# with Emscripten (tools/build-web.sh); cmake ... -DBGM2WAV_LIBRARY_PREFIX=PREFIX.
#
#   tools/build-libraries.sh windows|web PREFIX
#
# Takes the sources from Debian's archive with a sources list, lists and
# cache of its own beside PREFIX (PREFIX.apt): it needs no root and reads
# or changes nothing of the machine's apt setup. Each package is pinned to
# a version and hash. Exits 77 where the sources cannot be had (no network
# to the archive).
# Needs dpkg-dev, cmake, make, and g++-mingw-w64-x86-64 or emscripten with
# Node.js.
set -euo pipefail
usage="usage: $0 windows|web PREFIX"
target="${1:?$usage}"
prefix="$(realpath -m "${2:?$usage}")"
project="$(cd "$(dirname "$0")/.." && pwd)"
case "$target" in
  windows)
    toolchain="$project/cmake/mingw-w64-x86_64.cmake"
    target_options=()
    vectorising=()
    flac_options=()
    ;;
  web)
    # emcc finds its JavaScript parser among Debian's Node.js modules; the
    # configure checks run their programs under Node.js, which must not
    # take Emscripten's fetch for its own.
    export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
    toolchain="$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake"
    target_options=("-DCMAKE_CROSSCOMPILING_EMULATOR=node;--no-experimental-fetch")
    # WebAssembly's SIMD lets the compiler vectorise libFLAC's, libogg's and
    # libebur128's loops, as SSE does on x86; it never reorders
    # floating-point arithmetic. Not libvorbis's: Debian's Emscripten
    # (3.1.6) miscompiles its MDCT (lib/mdct.c) with SIMD on, vectorising
    # or not, and every Ogg file then decodes as other audio (5 dB from the
    # native file's on full-scale noise, 34 dB on the demo data). Without
    # it, the page's Ogg files are the Windows build's, byte for byte.
    vectorising=("-DCMAKE_C_FLAGS=-msimd128")
    # The browser's C library has neither the stack protector's runtime nor
    # fortified functions.
    flac_options=(-DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF)
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
# Whether the prefix holds these files already (a library and its licence).
installed() {
  local file
  for file; do
    [ -f "$prefix/$file" ] || return 1
  done
}
flac_files=(lib/libFLAC.a lib/pkgconfig/flac.pc share/doc/flac/COPYING.Xiph)
# (libvorbis's note says how it was built: a prefix of an older build,
# whose libvorbis has no note, builds it again.)
ogg_files=(lib/libogg.a lib/pkgconfig/ogg.pc lib/libvorbisenc.a lib/pkgconfig/vorbisenc.pc share/doc/libogg/COPYING
  share/doc/libvorbis/COPYING share/doc/libvorbis/BUILT)
ebur128_files=(lib/libebur128.a lib/pkgconfig/libebur128.pc share/doc/libebur128/COPYING)
if installed "${flac_files[@]}" "${ogg_files[@]}" "${ebur128_files[@]}"; then
  echo "the $target libraries are already in $prefix"
  exit 0
fi

# Debian's source packages, each pinned to its version and the SHA-256 of
# its .dsc, which names the hashes of the rest (dpkg-source checks them).
declare -A kPinned=(
  [flac]="1.4.2+ds-2 2f855e77c68e3e9818b47553bb4f33918fb558fe9cf58b30a089a99f811d3beb"
  [libogg]="1.3.5-3 dd0bac7c6961f95290250f82940aba93582edc3924372afc8fd310af5db995a0"
  [libvorbis]="1.3.7-1 b25d27beb9162607c95cf58aa2b764d110bd1a1568d3926a96c523320b49171f"
  [libebur128]="1.2.6-1 46140388068887be8fe9916e9c01f34a1117a7b37e972be512df5afb6aaa31fe"
)
# The status with which the script says that the sources cannot be had.
kNoSources=77

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# apt's own options for a sources list, lists and a cache of the build's
# own, beside the prefix: Debian's archive (BGM2WAV_DEBIAN_MIRROR, for a
# mirror of it) at the release the pins are of, checked with Debian's
# archive keyring, so that nothing of the machine is read or changed and
# no root is needed.
kRelease=bookworm
mirror="${BGM2WAV_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
apt_dir="$prefix.apt"
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
  "$mirror" "$kRelease" >"$apt_dir/parts/debian.sources"
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o Debug::NoLocking=true
  -o APT::Sandbox::User="$(id -un)")
if ! apt-get "${apt_options[@]}" -qq update >"$work/update.log" 2>&1 \
   || ! apt-get "${apt_options[@]}" indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  why="$(grep -m 1 -E '^(E|W): Failed to fetch|^E: ' "$work/update.log" || tail -n 1 "$work/update.log")"
  echo "$0: Debian's source packages cannot be had here (no network to $mirror): ${why:-apt found no source" \
       "index}" >&2
  exit "$kNoSources"
fi

# Fetches Debian's source package $1 at its pinned version, checks its .dsc
# against the pinned hash, unpacks it and prints the folder it unpacked into.
fetch_source() {
  local version hash
  read -r version hash <<<"${kPinned[$1]}"
  (cd "$work" && apt-get "${apt_options[@]}" source --download-only "$1=$version" >/dev/null)
  local dsc="$work/${1}_${version#*:}.dsc"
  if ! echo "$hash  $dsc" | sha256sum --check --status; then
    echo "$0: $dsc is not the pinned source package of $1 $version" >&2
    exit 1
  fi
  (cd "$work" && dpkg-source -x "$dsc" >/dev/null 2>&1)
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$2-*" | head -n 1
}

# Builds the CMake project in $1 as a static Release library into the prefix.
build_static() {
  local source_folder="$1"
  shift
  cmake -S "$source_folder" -B "$source_folder/build-$target" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    "${target_options[@]}" "$@"
  cmake --build "$source_folder/build-$target" -j "$(nproc)"
  cmake --install "$source_folder/build-$target"
}

# Each library that the prefix lacks, with its licence, which a program
# that links the library in must carry.
if ! installed "${flac_files[@]}"; then
  flac="$(fetch_source flac flac)"
  build_static "$flac" "${vectorising[@]}" -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DINSTALL_PKGCONFIG_MODULES=ON -DINSTALL_CMAKE_CONFIG_MODULE=ON \
    "${flac_options[@]}"
  install -D -m 0644 "$flac/COPYING.Xiph" "$prefix/share/doc/flac/COPYING.Xiph"
fi

if ! installed "${ogg_files[@]}"; then
  ogg="$(fetch_source libogg libogg)"
  build_static "$ogg" "${vectorising[@]}" -DINSTALL_DOCS=OFF -DINSTALL_PKG_CONFIG_MODULE=ON
  install -D -m 0644 "$ogg/COPYING" "$prefix/share/doc/libogg/COPYING"

  vorbis="$(fetch_source libvorbis libvorbis)"
  build_static "$vorbis" -DINSTALL_CMAKE_PACKAGE_MODULE=OFF \
    -DOGG_INCLUDE_DIR="$prefix/include" -DOGG_LIBRARY="$prefix/lib/libogg.a"
  install -D -m 0644 "$vorbis/COPYING" "$prefix/share/doc/libvorbis/COPYING"
  echo "$(basename "$vorbis") for $target, with no flags but the toolchain's" >"$prefix/share/doc/libvorbis/BUILT"
fi

# libebur128 for --replay-gain, found by its pkg-config file in the prefix;
# its own queue.h, where the target's C library has no sys/queue.h.
if ! installed "${ebur128_files[@]}"; then
  ebur128="$(fetch_source libebur128 libebur128)"
  build_static "$ebur128" "${vectorising[@]}" -DBUILD_STATIC_LIBS=ON
  install -D -m 0644 "$ebur128/COPYING" "$prefix/share/doc/libebur128/COPYING"
fi

echo "libFLAC, libogg, libvorbis and libebur128 for $target installed in $prefix"
