#!/usr/bin/env bash
# The package's tests: builds the WebAssembly module (web/build.sh) and the
# native reference program against the library for this machine, runs the
# node tests (web/test/*.test.mjs), then the demo page in headless Chromium
# (web/test/browser.mjs; skipped with --no-browser).
# Usage: bash web/test.sh [--no-browser]
# Build folders: DEWARPING_WEB_WASM_BUILD (default build-web-wasm) and
# DEWARPING_WEB_NATIVE_BUILD (default build-web-native), in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
browser=1
[ "${1:-}" = --no-browser ] && browser=0
. scripts/deps.sh
command -v node >/dev/null || ensure_packages nodejs
src=${DEWARPING_WEB_SOURCE:-$PWD}
native=${DEWARPING_WEB_NATIVE_BUILD:-build-web-native}

bash web/build.sh
echo "== the native reference ($native)"
cmake -S "$src" -B "$native" -DCMAKE_BUILD_TYPE=Release -DDEWARPING_BUILD_TESTS=OFF \
      -DDEWARPING_BUILD_TOOLS=OFF -DDEWARPING_BUILD_GSTREAMER=OFF -DDEWARPING_BUILD_PYTHON=OFF >/dev/null
cmake --build "$native" -j "$(nproc)" --target dewarping >/dev/null
lib=$(find "$native" -maxdepth 2 -name 'libdewarping.a' | head -1)
cc -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -I"$src/include" web/test/native/ref.c "$lib" \
   -lstdc++ -lpthread -lm -o "$native/web-ref"

echo "== node tests"
DEWARPING_WEB_REF="$(realpath "$native/web-ref")" node --test web/test/
if [ "$browser" = 1 ]; then
    echo "== the demo page in headless Chromium"
    [ -d web/node_modules/puppeteer-core ] || (cd web && npm ci --no-audit --no-fund)
    node web/test/browser.mjs
fi
