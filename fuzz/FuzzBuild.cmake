# Initial cache of the fuzz build folder (cmake -C fuzz/FuzzBuild.cmake, with
# CC=clang CXX=clang++): the whole build gets libFuzzer's coverage
# instrumentation and AddressSanitizer and UndefinedBehaviorSanitizer, every
# undefined behaviour ending the run, and the fuzz targets are built.
set(ORVANE_BUILD_FUZZERS ON CACHE BOOL "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(ORVANE_FUZZ_FLAGS
    "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${ORVANE_FUZZ_FLAGS}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${ORVANE_FUZZ_FLAGS}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
