# The tests of a WebAssembly build (emcmake cmake -DRAST_TESTS=ON), run
# under Node by .ci/web.sh: the per-tier tables of the library alone, for
# the tiers of the wasm family (support/tier_params.hpp). Such a build has
# no programs (files/ is POSIX and Windows code), so the tests of the
# programs and of files, and the round trip through rastpack's options, stay
# with the native builds; the fuzz replay's round trip packs and crops in
# memory on each tier here too.
set(RAST_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Node runs the tests on one thread.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${RAST_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

if(RAST_WASM_TIERS)
  set(RAST_WASM_FAMILY RAST_TIER_FAMILY_WASM)
  # The SIMD tier's source once more with its vector paths counted.
  set(RAST_COUNTED_TIERS support/counted_wasm_simd.cpp support/counted_copies_wasm.cpp
    support/counted_tiers.cpp)
  set_source_files_properties(support/counted_wasm_simd.cpp PROPERTIES COMPILE_OPTIONS "-msimd128")
  set(RAST_VECTOR_PATHS_TEST vector_paths_test.cpp)
endif()
# test_support.cpp names the programs' paths, which no test here asks for.
add_executable(wasm_tier_tests
  kernels_test.cpp
  dispatch_test.cpp
  row_encoder_test.cpp
  crop_test.cpp
  fuzz_replay_test.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/fuzz_checks.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/band_table_check.cpp
  ${PROJECT_SOURCE_DIR}/programs/common/failure_text.cpp
  support/test_support.cpp
  ${RAST_VECTOR_PATHS_TEST}
  ${RAST_COUNTED_TIERS})
target_include_directories(wasm_tier_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/programs)
target_compile_definitions(wasm_tier_tests PRIVATE ${RAST_WASM_FAMILY}
  FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz"
  RASTPACK_PATH="" RASTCROP_PATH="" RASTINFO_PATH="")
target_link_libraries(wasm_tier_tests PRIVATE rast_internal GTest::gtest_main)
# Node's own file system (the fuzz corpus, scratch files), the process's exit
# status as the tests' result, memory as the tables need it; the module
# compiled before main runs, from the file beside the script (the glue of
# emscripten 3.1.6 would otherwise fetch() a path, which Node's fetch
# refuses).
target_link_options(wasm_tier_tests PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 -sWASM_ASYNC_COMPILATION=0)
