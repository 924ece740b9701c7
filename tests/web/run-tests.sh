#!/usr/bin/env bash
# The page's tests, as the test suite runs them: the page built into
# BUILD/web (tools/build-web.sh), puppeteer-core installed from the lock
# file into BUILD/web-tests, then the tests in headless Chromium against
# the native program.
#
#   tests/web/run-tests.sh BUILD NATIVE DEMO_DATA
set -euo pipefail
build="$(realpath -m "${1:?usage: $0 BUILD NATIVE DEMO_DATA}")"
native="${2:?usage: $0 BUILD NATIVE DEMO_DATA}"
demo_data="${3:?usage: $0 BUILD NATIVE DEMO_DATA}"
here="$(cd "$(dirname "$0")" && pwd)"
project="$(cd "$here/../.." && pwd)"
"$project/tools/build-web.sh" "$build/web" >"$build/web-build.log" 2>&1 || {
  tail -n 40 "$build/web-build.log"
  exit 1
}
modules="$build/web-tests"
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules" ]; then
  rm -rf "$modules" && mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --ignore-scripts)
fi
cd "$here"
NODE_PATH="$modules/node_modules" BGM2WAV_PAGE="$build/web/bgm2wav.html" BGM2WAV_NATIVE="$native" \
  BGM2WAV_DEMO_DATA="$demo_data" node --no-experimental-fetch --test page.test.js
