# GoogleTest for a cross build: compiled from Debian's sources (package
# googletest, /usr/src/googletest) with the target's compiler, since the
# build machine's libgtest is for the build machine. Every find_package(GTest)
# of the project then finds these targets (GTest::gtest, GTest::gtest_main)
# through a redirect file (CMake 3.24 or later). A GoogleTest installed for
# the target (e.g. libgtest-dev:arm64) is preferred where one is found.
set(DEWARPING_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built for the target when cross compiling")
find_package(GTest QUIET CONFIG)
if(GTest_FOUND OR TARGET GTest::gtest)
  return()
endif()
if(CMAKE_VERSION VERSION_LESS 3.24)
  message(STATUS "GoogleTest for the target: CMake 3.24 or later is needed to build it from source")
  return()
endif()
if(NOT EXISTS ${DEWARPING_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(STATUS "GoogleTest for the target: no sources in ${DEWARPING_GOOGLETEST_SOURCE_DIR} "
                 "(Debian: apt-get install googletest)")
  return()
endif()
file(STRINGS ${DEWARPING_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt dewarping_gtest_version
     REGEX "set\\(GOOGLETEST_VERSION ")
string(REGEX REPLACE ".*GOOGLETEST_VERSION ([0-9.]+).*" "\\1" dewarping_gtest_version
       "${dewarping_gtest_version}")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${DEWARPING_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
     "# GoogleTest built from ${DEWARPING_GOOGLETEST_SOURCE_DIR} in this build\n"
     "set(GTest_VERSION ${dewarping_gtest_version})\n")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config-version.cmake
     "set(PACKAGE_VERSION ${dewarping_gtest_version})\n"
     "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
message(STATUS "GoogleTest for the target: built from ${DEWARPING_GOOGLETEST_SOURCE_DIR} "
               "(${dewarping_gtest_version})")
