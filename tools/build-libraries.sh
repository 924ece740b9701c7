#!/usr/bin/env bash
# Builds the libraries of bgm2wav's cross-builds, libFLAC, libogg,
# libvorbis and libebur128, from Debian's own source packages, as static libraries
# installed under PREFIX, with each one's licence: for 64-bit Windows with
# MinGW-w64, or for the browser
# with Emscripten (tools/build-web.sh); cmake ... -DBGM2WAV_LIBRARY_PREFIX=PREFIX.
#
#   tools/build-libraries.sh windows|web PREFIX
#
# Needs a deb-src entry beside each of apt's deb entries (same URIs,
# suites, components and key), so that apt fetches and checks the sources
# as it does packages: .ci/run adds them where there are none; this script
# changes nothing of the machine.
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

# The sources come from the machine's deb-src entries; this script adds
# none (a build never changes the machine's package setup: .ci/run does,
# or see the README).
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  echo "$0: apt has no deb-src entries, so Debian's source packages cannot be fetched: add deb-src" \
       "lines for the machine's deb entries and run apt-get update (.ci/run does so)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Fetches Debian's source package $1 (apt checks every file of it against the
# signed index) and prints the folder it unpacked into.
fetch_source() {
  (cd "$work" && apt-get source "$1" >/dev/null)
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
