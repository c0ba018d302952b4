# Writes OUTPUT, a C++ source that holds the PNG files ICONS as byte arrays,
# so that the Linux windows show the program's icon without files beside
# the executable. Run with cmake -P.
set(content "// Generated from resources/icon by cmake/EmbedIcons.cmake.\n")
string(APPEND content "#include \"ProgramIcons.h\"\n\n")
set(entries "")
set(index 0)
foreach(icon IN LISTS ICONS)
  file(READ "${icon}" bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND content "static const unsigned char icon${index}[] = {${bytes}};\n")
  string(APPEND entries "    {icon${index}, sizeof icon${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND content "\nconst EmbeddedIcon PROGRAM_ICONS[] = {\n${entries}};\n")
string(APPEND content "const unsigned PROGRAM_ICON_COUNT = ${index};\n")
file(WRITE "${OUTPUT}" "${content}")
