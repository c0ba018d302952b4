# Initial cache of the coverage build folder (cmake -C fuzz/CoverageBuild.cmake,
# with CC=clang CXX=clang++; scripts/fuzz --coverage): the fuzz targets with
# clang's source-based coverage and libFuzzer's driver, which runs them over
# their corpus (-runs=0); no sanitizers and no fuzzing instrumentation.
set(ORVANE_BUILD_FUZZERS ON CACHE BOOL "")
set(CMAKE_BUILD_TYPE Debug CACHE STRING "")
set(ORVANE_COVERAGE_FLAGS "-fprofile-instr-generate -fcoverage-mapping")
set(CMAKE_C_FLAGS "${ORVANE_COVERAGE_FLAGS}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${ORVANE_COVERAGE_FLAGS}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fprofile-instr-generate" CACHE STRING "")
