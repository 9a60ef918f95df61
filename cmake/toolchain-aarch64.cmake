# Cross-building for 64-bit ARM Linux with Debian's cross compiler (package
# g++-aarch64-linux-gnu); the programs and tests run under qemu-user
# (package qemu-user), against the target's libraries in /usr/aarch64-linux-gnu:
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RAST_ARM_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${RAST_ARM_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${RAST_ARM_PREFIX}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${RAST_ARM_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (ctest, and gtest_discover_tests listing their cases) start
# through qemu, which finds the target's loader and libraries under -L.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/${RAST_ARM_PREFIX})
