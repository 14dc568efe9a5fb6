#!/usr/bin/env bash
# Builds the package's WebAssembly module: the library for wasm32 with
# emscripten (cmake/wasm32-emscripten.cmake, as scripts/test-wasm builds it),
# linked with the small C shim in web/src/ into web/dist/dewarping.js (an ES
# module factory, no node or browser specifics) and web/dist/dewarping.wasm.
# Usage: bash web/build.sh [build-dir]   (default build-web-wasm in the
#        repository; the environment variable DEWARPING_WEB_WASM_BUILD too;
#        DEWARPING_WEB_SOURCE names another checkout of the library to build)
#
# Choices:
# - no threads: the module is built without -pthread and every handle's
#   thread limit is 1, so the band runner runs every band on the calling
#   thread (no SharedArrayBuffer, no COOP/COEP needed);
# - exception catching stays on (-fexceptions): the library catches
#   std::bad_alloc to answer RESULT_OUT_OF_MEMORY and does not compile with
#   -fno-exceptions (try/catch); without catching, a failed allocation would
#   abort the whole module instead of answering a code;
# - the heap grows up to 2 GiB; a failed growth makes malloc answer NULL,
#   which operator new turns into std::bad_alloc;
# - no SIMD128, no file system, no node or browser branches in the glue
#   (ENVIRONMENT=web,worker: index.js hands the module its bytes, so the same
#   glue runs in browsers, workers and node);
# - the library's GL executor is compiled in (DEWARPING_WITH_GL=ON, with
#   emscripten's GLES 3 headers) over WebGL 2 only: its GL functions come
#   from emscripten_webgl_get_proc_address, which the shim hands the library
#   as its loader; the glue reaches emscripten's GL object table (GL) to
#   register the WebGL texture a frame is uploaded into.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages cmake emscripten
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

dir=${1:-${DEWARPING_WEB_WASM_BUILD:-build-web-wasm}}
src=${DEWARPING_WEB_SOURCE:-$PWD}
out=web/dist
# The GL headers from a folder of their own: the sysroot's include folder
# itself as -isystem would come before libc++'s and break <cmath>.
sysroot_include=$(em-config CACHE)/sysroot/include
mkdir -p "$dir"
headers=$(realpath "$dir")/gl-headers
mkdir -p "$headers"
for d in GLES2 GLES3 EGL KHR; do ln -sfn "$(realpath "$sysroot_include/$d")" "$headers/$d"; done
cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/wasm32-emscripten.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DDEWARPING_BUILD_TESTS=OFF -DDEWARPING_BUILD_TOOLS=OFF \
      -DDEWARPING_BUILD_GSTREAMER=OFF -DDEWARPING_BUILD_PYTHON=OFF -DDEWARPING_WITH_GL=ON \
      -DDEWARPING_GLES3_INCLUDE_DIR="$headers" -DDEWARPING_EGL_INCLUDE_DIR="$headers" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target dewarping > "$dir/build.log" 2>&1 ||
    { cat "$dir/build.log"; exit 1; }
lib=$(find "$dir" -maxdepth 2 -name 'libdewarping.a' | head -1)

# The C functions the glue calls (dewarping_c.h's and the shim's), malloc and free.
exports=$( (grep -oE '\b_(dewarp|dwjs)_[a-z_]+\b' web/index.js; echo _malloc; echo _free) | sort -u | paste -sd, -)
mkdir -p "$out"
emcc -std=c99 -O3 -Wall -Wextra -Wpedantic -Werror -I"$src/include" -c web/src/shim.c -o "$dir/shim.o"
em++ -O3 "$dir/shim.o" "$lib" -o "$out/dewarping.js" \
     -fexceptions -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createDewarpingModule \
     -sENVIRONMENT=web,worker -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 \
     -sINITIAL_MEMORY=33554432 -sFILESYSTEM=0 -sEXIT_RUNTIME=0 -sINCOMING_MODULE_JS_API=wasmBinary,instantiateWasm,print,printErr \
     -sEXPORTED_FUNCTIONS="$exports" -sEXPORTED_RUNTIME_METHODS=UTF8ToString,GL \
     -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2 \
     -sDYNAMIC_EXECUTION=0 -sTEXTDECODER=1
echo "built $out/dewarping.js and $out/dewarping.wasm ($(wc -c < "$out/dewarping.wasm") bytes, $(gzip -9c "$out/dewarping.wasm" | wc -c) gzipped)"
