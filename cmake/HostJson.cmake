# nlohmann_json for a cross build. The library is header-only, so the host's
# copy serves any target; the toolchain file keeps find_package to the
# target's roots, and /usr/include itself must not reach the cross compiler
# (its C headers would shadow the target's), so the one folder nlohmann/ is
# linked alone into the build folder and that is put on the include path.
set(ORVANE_HOST_JSON_DIR /usr/include/nlohmann CACHE PATH
    "The host's nlohmann/ header folder, used by cross builds")
if(NOT EXISTS ${ORVANE_HOST_JSON_DIR}/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found in ${ORVANE_HOST_JSON_DIR} (package nlohmann-json3-dev)")
endif()
set(ORVANE_HOST_JSON_INCLUDE ${CMAKE_BINARY_DIR}/host-json)
file(MAKE_DIRECTORY ${ORVANE_HOST_JSON_INCLUDE})
file(CREATE_LINK ${ORVANE_HOST_JSON_DIR} ${ORVANE_HOST_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${ORVANE_HOST_JSON_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
