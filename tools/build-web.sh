#!/usr/bin/env bash
# Builds the browser's page, DIR/bgm2wav.html: the program compiled to
# WebAssembly with Emscripten, with libFLAC, libogg, libvorbis and libebur128 built for
# it from Debian's source packages (tools/build-libraries.sh web), into
# DIR/libraries the first time.
#
#   tools/build-web.sh DIR
#
# Installs nothing and changes nothing of the machine: needs emscripten,
# nodejs, cmake, make, dpkg-dev and Debian's archive within reach (see
# tools/build-libraries.sh, whose exit status 77 it passes on where the
# sources cannot be had).
set -euo pipefail
dir="$(realpath -m "${1:?usage: $0 DIR}")"
project="$(cd "$(dirname "$0")/.." && pwd)"
# emcc finds its JavaScript parser among Debian's Node.js modules; the
# configure checks run their programs under Node.js, which must not take
# Emscripten's fetch for its own.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
"$project/tools/build-libraries.sh" web "$dir/libraries"
cmake -S "$project" -B "$dir/build" \
  -DCMAKE_TOOLCHAIN_FILE="$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake" \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=node;--no-experimental-fetch" -DCMAKE_BUILD_TYPE=Release \
  -DBGM2WAV_LIBRARY_PREFIX="$dir/libraries"
cmake --build "$dir/build" -j "$(nproc)" --target web_page fade_gains_web
cp "$dir/build/bgm2wav.html" "$dir/bgm2wav.html.part"
mv "$dir/bgm2wav.html.part" "$dir/bgm2wav.html"
echo "$dir/bgm2wav.html: $(stat -c %s "$dir/bgm2wav.html") bytes"
