# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (apt-get install g++-aarch64-linux-gnu qemu-user; scripts/test-arm64 does it):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-arm64 -j && ctest --test-dir build-arm64 -j
#
# The programs run on this machine through qemu-user (CMAKE_CROSSCOMPILING_EMULATOR),
# so ctest and gtest_discover_tests need no registered binfmt handler.
#
# Libraries are looked for only for the target: in the cross compiler's own
# root (/usr/aarch64-linux-gnu) and in DEWARPING_AARCH64_EXTRA_ROOT, a folder
# with include/ and lib/ of further arm64 libraries (scripts/test-arm64 puts
# libpng, libjpeg and zlib there, unpacked from Debian's arm64 packages).
# The build machine's /usr/include and /usr/lib are never searched, and
# pkg-config reads only arm64 .pc files, so the parts whose libraries the
# target lacks (FFmpeg, SDL2, GStreamer) are not found.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(DEWARPING_AARCH64_ROOT /usr/aarch64-linux-gnu)
find_program(DEWARPING_QEMU_AARCH64 qemu-aarch64)
if(DEWARPING_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DEWARPING_QEMU_AARCH64} -L ${DEWARPING_AARCH64_ROOT})
endif()

set(DEWARPING_AARCH64_EXTRA_ROOT "" CACHE PATH
    "A folder with include/ and lib/ of further libraries for the target")
set(CMAKE_FIND_ROOT_PATH ${DEWARPING_AARCH64_ROOT} ${DEWARPING_AARCH64_EXTRA_ROOT})
# Programs (pkg-config, the interpreters) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${DEWARPING_AARCH64_ROOT}/lib/pkgconfig:/usr/lib/aarch64-linux-gnu/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
