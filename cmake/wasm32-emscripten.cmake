# Build for WebAssembly (wasm32) with emscripten (Debian: apt-get install
# emscripten; scripts/test-wasm does it), the programs run by node:
#
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-emscripten.cmake \
#         -DDEWARPING_BUILD_TOOLS=OFF -DDEWARPING_BUILD_GSTREAMER=OFF -DDEWARPING_BUILD_PYTHON=OFF
#   cmake --build build-wasm -j --target dewarping_digest_tables
#   node build-wasm/tests/cross/dewarping_digest_tables.js
#
# It wraps emscripten's own toolchain file (what emcmake passes) and adds:
# - no threads: the module is built without -pthread, so starting a thread
#   fails and the band runner runs every band on the calling thread;
# - exception catching (-fexceptions): the library turns std::bad_alloc into
#   RESULT_OUT_OF_MEMORY, and the band runner catches a thread that cannot be
#   started; emscripten 3.1.6 catches nothing by default;
# - a heap that grows, the real file system (node's, for --dump), and the
#   module compiled synchronously: node 18 and newer have a global fetch,
#   which emscripten 3.1.6's loader would otherwise use on a file path and fail.
# emcc needs node's acorn, which Debian installs under /usr/share/nodejs, a
# folder a node from elsewhere does not search: every compile and link runs
# with NODE_PATH set to it.
if(NOT DEFINED DEWARPING_EMSCRIPTEN_ROOT)
  find_program(DEWARPING_EMCC emcc)
  if(DEWARPING_EMCC)
    get_filename_component(DEWARPING_EMCC_REAL "${DEWARPING_EMCC}" REALPATH)
    get_filename_component(DEWARPING_EMSCRIPTEN_ROOT "${DEWARPING_EMCC_REAL}" DIRECTORY)
  endif()
  if(NOT EXISTS "${DEWARPING_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
    set(DEWARPING_EMSCRIPTEN_ROOT /usr/share/emscripten)
  endif()
endif()
include("${DEWARPING_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")

set(DEWARPING_NODE_PATH "/usr/share/nodejs" CACHE PATH "Where emcc's node finds acorn")
set(ENV{NODE_PATH} "${DEWARPING_NODE_PATH}")
set(CMAKE_C_COMPILER_LAUNCHER env NODE_PATH=${DEWARPING_NODE_PATH})
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=${DEWARPING_NODE_PATH})
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=${DEWARPING_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${DEWARPING_NODE_PATH})

set(CMAKE_C_FLAGS_INIT "-fexceptions")
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fexceptions -sALLOW_MEMORY_GROWTH=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1 -sNODERAWFS=1")
