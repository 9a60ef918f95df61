# Cross-building native 64-bit Windows programs with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The programs are linked with -static (see rast_program in
# programs/CMakeLists.txt), so they need no DLL beyond those Windows itself ships:
# linked otherwise they would need libwinpthread-1.dll and fail to start.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RAST_MINGW_PREFIX x86_64-w64-mingw32)
# The posix variant: its C++ runtime has std::thread and friends, which
# GoogleTest wants.
set(CMAKE_C_COMPILER ${RAST_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAST_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RAST_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RAST_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC for Windows does not align the stack to 32 or 64 bytes, so when it
# spills an AVX or AVX-512 register to the stack with an aligned move
# (vmovaps, vmovdqa64) the program can crash. This makes the assembler emit
# the unaligned forms of those moves everywhere; on aligned data they cost
# the same.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Test programs (ctest, and gtest_discover_tests listing their cases) start
# through Wine, in the prefix WINEPREFIX names or one under /tmp.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_emulator.sh)

# Every program of a cross build, test programs included, is linked
# statically: none needs the MinGW runtime DLLs (libstdc++-6.dll,
# libwinpthread-1.dll), which no Windows machine has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
