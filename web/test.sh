#!/usr/bin/env bash
# The package's tests: builds the WebAssembly module (web/build.sh) and the
# native reference program against the library for this machine, runs the
# type check (web/test/types.ts), the node tests (web/test/*.test.mjs), an
# offline install of the npm pack tarball, then the demo page in headless
# Chromium (web/test/browser.mjs; skipped with --no-browser).
# Usage: bash web/test.sh [--no-browser]
# DEWARPING_WEB_SHOT=FILE puts the page's screenshot there instead of
# docs/images/web-demo.png.
# Build folders: DEWARPING_WEB_WASM_BUILD (default build-web-wasm) and
# DEWARPING_WEB_NATIVE_BUILD (default build-web-native), in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
browser=1
[ "${1:-}" = --no-browser ] && browser=0
. scripts/deps.sh
# node and npm may come from elsewhere (nodesource): Debian's only when missing.
command -v node >/dev/null || ensure_packages nodejs
command -v npm >/dev/null || ensure_packages npm
if [ "$browser" = 1 ]; then ensure_packages chromium; fi
src=${DEWARPING_WEB_SOURCE:-$PWD}
native=${DEWARPING_WEB_NATIVE_BUILD:-build-web-native}

bash web/build.sh
echo "== the native reference ($native)"
cmake -S "$src" -B "$native" -DCMAKE_BUILD_TYPE=Release -DDEWARPING_BUILD_TESTS=OFF \
      -DDEWARPING_BUILD_TOOLS=OFF -DDEWARPING_BUILD_GSTREAMER=OFF -DDEWARPING_BUILD_PYTHON=OFF >/dev/null
cmake --build "$native" -j "$(nproc)" --target dewarping > "$native/build.log" 2>&1 ||
    { cat "$native/build.log"; exit 1; }
lib=$(find "$native" -maxdepth 2 -name 'libdewarping.a' | head -1)
cc -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -I"$src/include" web/test/native/ref.c "$lib" \
   -lstdc++ -lpthread -lm -o "$native/web-ref"

# The development packages (puppeteer-core, typescript), as package-lock.json has them.
if [ ! -x web/node_modules/.bin/tsc ] || [ ! -d web/node_modules/puppeteer-core ]; then
    (cd web && npm ci --no-audit --no-fund)
fi
echo "== the types: web/test/types.ts against web/index.d.ts"
web/node_modules/.bin/tsc -p web/test/tsconfig.json

echo "== node tests"
DEWARPING_WEB_REF="$(realpath "$native/web-ref")" node --test web/test/*.test.mjs
echo "== npm pack: the package installs offline and renders in node $(node --version)"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dewarping-web-pack.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
(cd web && npm pack --silent --pack-destination "$tmp" >/dev/null)
tgz=$(ls "$tmp"/*.tgz)
tar -tzf "$tgz" | sort | tr '\n' ' '; echo
mkdir "$tmp/app"
(cd "$tmp/app" && echo '{"name": "app", "private": true, "type": "module"}' > package.json &&
 npm install --offline --no-audit --no-fund --silent "$tgz" &&
 node -e '
    const { createDewarper } = await import("dewarping");
    const d = await createDewarper({ position: "ceiling", view: "quad", output: { width: 64, height: 48 } });
    const out = d.render({ data: new Uint8Array(640 * 480 * 3).fill(128), width: 640, height: 480, format: "rgb24" });
    if (out.width !== 64 || out.data.length !== 64 * 48 * 4) process.exit(1);
    console.log("installed from", process.argv[1], "and rendered:", d.version);
 ' --input-type=module "$(basename "$tgz")")

if [ "$browser" = 1 ]; then
    echo "== the demo page in headless Chromium"
    node web/test/browser.mjs ${DEWARPING_WEB_SHOT:+--shot "$DEWARPING_WEB_SHOT"}
fi
