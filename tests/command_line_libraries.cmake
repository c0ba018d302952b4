# The command line links the window-free core only: the libraries it names
# for the loader (its NEEDED entries) include wx's base library and none of
# GTK, GDK or wx's core and adv libraries, so it starts without the desktop.
#   cmake -DOBJDUMP=objdump -DPROGRAM=orvane-tickets -P command_line_libraries.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${status}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" entries "${headers}")
list(TRANSFORM entries REPLACE "NEEDED +" "")
message(STATUS "NEEDED: ${entries}")
# Without wx's base library among them the entries were not read at all.
if(NOT entries MATCHES "libwx_baseu-")
  message(FATAL_ERROR "no libwx_baseu among the NEEDED entries of ${PROGRAM}")
endif()
foreach(entry IN LISTS entries)
  if(entry MATCHES "gtk|gdk|^libwx_[a-z0-9]+u_(core|adv)-")
    message(FATAL_ERROR "${PROGRAM} needs the desktop library ${entry}")
  endif()
endforeach()
