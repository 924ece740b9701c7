#!/usr/bin/env bash
# Builds libFLAC for 64-bit Windows with MinGW-w64, from Debian's own source
# package of flac, as a static library installed under PREFIX, for the
# Windows build of bgm2wav (cmake ... -DCMAKE_PREFIX_PATH=PREFIX).
#
#   tools/build-flac-for-windows.sh PREFIX
#
# Needs root the first time on a machine whose apt sources have no deb-src
# entry: it adds one beside each deb entry (same URIs, suites, components
# and key), so that apt fetches and checks the source as it does packages.
# Needs dpkg-dev, cmake, make and g++-mingw-w64-x86-64.
set -euo pipefail
prefix="$(realpath -m "${1:?usage: $0 PREFIX}")"
project="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$prefix/lib/libFLAC.a" ] && [ -f "$prefix/share/doc/flac/COPYING.Xiph" ]; then
  echo "libFLAC for Windows is already in $prefix"
  exit 0
fi

# The deb-src entries: the deb entries of the machine's .sources files, as deb-src.
sources_list=/etc/apt/sources.list.d/bgm2wav-deb-src.sources
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
  echo "adding deb-src entries to $sources_list"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ "$file" = "$sources_list" ] && continue
    sed -n 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/p; /^\(URIs\|Suites\|Components\|Signed-By\):/p; /^[[:space:]]*$/p' "$file"
    echo
  done >"$sources_list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/bgm2wav-deb-src.list
  fi
  apt-get update
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# apt checks every file of the source package against the signed index.
(cd "$work" && apt-get source flac >/dev/null)
source_folder="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'flac-*' | head -n 1)"
cmake -S "$source_folder" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
  -DINSTALL_PKGCONFIG_MODULES=OFF -DINSTALL_CMAKE_CONFIG_MODULE=ON
cmake --build "$work/build" -j "$(nproc)"
cmake --install "$work/build"
# Its licence, which a program that links it in must carry.
install -D -m 0644 "$source_folder/COPYING.Xiph" "$prefix/share/doc/flac/COPYING.Xiph"
echo "libFLAC for Windows installed in $prefix"
