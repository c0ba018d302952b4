# Copies SRC to DST unless DST exists: the delivered Config.xml seeds the
# program folder once, and the folder the operator chose survives rebuilds.
if(NOT EXISTS "${DST}")
  configure_file("${SRC}" "${DST}" COPYONLY)
endif()
