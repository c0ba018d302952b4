# Copies SRC to DST unless DST exists: the delivered Config.xml seeds the
# program folder once, and the folder the operator chose survives rebuilds.
# It holds the server password, so the copy is the user's alone (0600).
if(NOT EXISTS "${DST}")
  configure_file("${SRC}" "${DST}" COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
