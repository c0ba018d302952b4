# The core names no window: its files include none of wxWidgets' window
# headers and declare nothing with its window classes. The link of the
# command line cannot tell (command_line_libraries): a declaration that
# nothing calls links anyway. Run with -DSOURCE_DIR=<checkout>.
file(GLOB files ${SOURCE_DIR}/src/core/*.h ${SOURCE_DIR}/src/core/*.cpp)
set(window_names "wx(Window|TopLevelWindow|Dialog|Frame|Panel|Control|Button|TextCtrl|ListCtrl|Choice|Menu|Sizer|MessageDialog|MessageBox|Clipboard|Bitmap|Icon|Image|Font|Colour|DC)([^A-Za-z0-9_]|$)")
set(window_headers "#include <wx/(window|toplevel|dialog|frame|panel|control|button|textctrl|listctrl|choice|menu|sizer|msgdlg|clipbrd|bitmap|icon|image|font|colour|dc|gdicmn|app)\\.h>")
set(found "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "${window_names}|${window_headers}")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "The core names windows:\n${found}")
endif()
