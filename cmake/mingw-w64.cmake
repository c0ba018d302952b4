# Cross-compiles for Windows with Debian's MinGW-w64 compilers, for the
# CMAKE_SYSTEM_PROCESSOR (x86_64 or i686) that the including toolchain file
# sets.
# The -posix variants are used because their C++ runtime has std::thread and
# std::mutex (through winpthreads); the -win32 ones do not.
#
# ORVANE_WINDOWS_PREFIX names the folder with the Windows builds of the
# dependencies (scripts/windows-deps prints it); pass it with -D or in the
# environment. Programs are taken from the host, libraries, headers and
# CMake packages only from the MinGW root and that folder; wx-config is the
# one in that folder, so find_package(wxWidgets) works unchanged.
set(CMAKE_SYSTEM_NAME Windows)

set(ORVANE_MINGW_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_TRIPLET}-windres)

if(NOT ORVANE_WINDOWS_PREFIX AND DEFINED ENV{ORVANE_WINDOWS_PREFIX})
  set(ORVANE_WINDOWS_PREFIX "$ENV{ORVANE_WINDOWS_PREFIX}")
endif()
set(ORVANE_WINDOWS_PREFIX "${ORVANE_WINDOWS_PREFIX}" CACHE PATH
    "Folder with the Windows builds of the dependencies")
# try_compile projects read this file again; hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_TRIPLET})
if(ORVANE_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ORVANE_WINDOWS_PREFIX}")
  # FindwxWidgets looks for wx-config among the host's programs, where it would
  # find the GTK build; name the Windows one.
  set(wxWidgets_CONFIG_EXECUTABLE "${ORVANE_WINDOWS_PREFIX}/bin/wx-config" CACHE FILEPATH
      "wx-config of the Windows build of wxWidgets")
endif()
# ctest runs the Windows test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
