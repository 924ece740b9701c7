#!/usr/bin/env bash
# The page's tests, as the test suite runs them: the page built into
# BUILD/web (tools/build-web.sh), puppeteer-core installed from the lock
# file into BUILD/web-tests, then the tests in headless Chromium against
# the native program, and in WebKitGTK where it is installed. npm's cache,
# the browsers' homes and every temporary file are in BUILD.
#
#   tests/web/run-tests.sh BUILD NATIVE DEMO_DATA CHECK_GAINS
#
# First, the browser's fade gains against the native build's: none may
# scale a sample to another value.
set -euo pipefail
usage="usage: $0 BUILD NATIVE DEMO_DATA CHECK_GAINS"
build="$(realpath -m "${1:?$usage}")"
native="${2:?$usage}"
demo_data="${3:?$usage}"
check_gains="${4:?$usage}"
here="$(cd "$(dirname "$0")" && pwd)"
project="$(cd "$here/../.." && pwd)"
built=0
"$project/tools/build-web.sh" "$build/web" >"$build/web-build.log" 2>&1 || built=$?
if [ "$built" -eq 77 ]; then
  echo "the page's tests left out: $(tail -n 1 "$build/web-build.log")"
  exit 77
elif [ "$built" -ne 0 ]; then
  tail -n 40 "$build/web-build.log"
  exit 1
fi
# (Through a file: the browser's C library writes at positions, which a pipe has not.)
gains="$build/web/gains.bin"
# The browsers, their drivers and the tests keep their temporary files in a
# folder of the build's own, gone when the tests end: WebKit leaves a copy
# of every file a page writes in the temporary folder, Firefox a profile.
scratch="$build/web-tmp"
rm -rf "$scratch" && mkdir -m 700 "$scratch"
trap 'rm -f "$gains"; rm -rf "$scratch"' EXIT
node --no-experimental-fetch "$build/web/build/fade-gains.js" "$gains"
"$check_gains" <"$gains"
rm -f "$gains"
modules="$build/web-tests"
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules" ]; then
  rm -rf "$modules" && mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm_config_cache="$modules/npm-cache" npm ci --no-audit --no-fund --no-update-notifier --ignore-scripts)
fi
# The browsers keep their caches, settings and WebKit's profile in a home
# of the build's own: nothing of the user's home is written.
home="$build/web-home"
mkdir -p "$home" "$home/.runtime"
chmod 700 "$home/.runtime"
cd "$here"
TMPDIR="$scratch" HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/.runtime" NODE_PATH="$modules/node_modules" BGM2WAV_PAGE="$build/web/bgm2wav.html" BGM2WAV_NATIVE="$native" \
  BGM2WAV_DEMO_DATA="$demo_data" BGM2WAV_PICTURE="$build/web/page.png" node --no-experimental-fetch --test --test-concurrency=1 zip.test.js page.test.js controls.test.js webkit.test.js
