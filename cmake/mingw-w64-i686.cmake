# Cross-compiles for 32-bit Windows (cmake/mingw-w64.cmake), the width of the
# maker's access libraries.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
