# Writes the lists of the files that the setup installs and its uninstaller
# removes, and the Windows Installer package's folders and components, from
# the install manifest of the program folder's install:
#   cmake -DMANIFEST=<build>/install_manifest.txt -DFOLDER=<prefix>/OrvaneTickets
#         -DLISTS=<folder for the lists> -P SetupLists.cmake
# Import libraries are left out (an installed program does not use them);
# the empty JDF/ has no file, so it is not in the manifest.
file(STRINGS ${MANIFEST} installed)
list(SORT installed)

# The shipped files by their folder in the program folder ("." for itself).
set(shipped "")
set(folders "")
foreach(path IN LISTS installed)
  file(RELATIVE_PATH relative ${FOLDER} ${path})
  if(relative MATCHES "^\\.\\./" OR relative MATCHES "\\.dll\\.a$")
    continue()
  endif()
  get_filename_component(parent ${relative} DIRECTORY)
  if(parent STREQUAL "")
    set(parent ".")
  endif()
  list(APPEND shipped ${relative})
  list(APPEND folders ${parent})
  # The folders above it too, for the uninstaller.
  get_filename_component(above ${parent} DIRECTORY)
  while(NOT above STREQUAL "")
    list(APPEND folders ${above})
    get_filename_component(above ${above} DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders)

function(windows_folder folder out)
  if(folder STREQUAL ".")
    set(${out} "$INSTDIR" PARENT_SCOPE)
  else()
    string(REPLACE "/" "\\" folder "${folder}")
    set(${out} "$INSTDIR\\${folder}" PARENT_SCOPE)
  endif()
endfunction()

set(install_lines "")
set(delete_lines "")
foreach(folder IN LISTS folders)
  windows_folder(${folder} inside)
  set(opened OFF)
  foreach(relative IN LISTS shipped)
    get_filename_component(parent ${relative} DIRECTORY)
    get_filename_component(name ${relative} NAME)
    if(NOT (parent STREQUAL folder OR (parent STREQUAL "" AND folder STREQUAL ".")))
      continue()
    endif()
    if(NOT opened)
      list(APPEND install_lines "SetOutPath \"${inside}\"")
      set(opened ON)
    endif()
    list(APPEND install_lines "File \"${FOLDER}/${relative}\"")
    list(APPEND delete_lines "Delete \"${inside}\\${name}\"")
  endforeach()
endforeach()

# Then the folders, deepest first, each removed only when nothing else is in it.
foreach(depth RANGE 8 1 -1)
  foreach(folder IN LISTS folders)
    string(REGEX REPLACE "[^/]" "" separators "${folder}/")
    string(LENGTH "${separators}" count)
    if(NOT folder STREQUAL "." AND count EQUAL depth)
      windows_folder(${folder} inside)
      list(APPEND delete_lines "RMDir \"${inside}\"")
    endif()
  endforeach()
endforeach()

list(JOIN install_lines "\n" text)
file(WRITE ${LISTS}/install-files.nsh "${text}\n")
list(JOIN delete_lines "\n" text)
file(WRITE ${LISTS}/uninstall-files.nsh "${text}\n")

# The Windows Installer package's part (msi-files.wxs, for wixl beside
# OrvaneTickets.wxs): each
# folder below INSTALLDIR and each file in a component of its own, named
# after a hash of its path so that the names stay the same from version to
# version; the component group ProgramFiles holds them all. The files are
# taken from the folder that the variable ProgramFolder names.
function(msi_id kind path out)
  string(MD5 hash "${path}")
  set(${out} "${kind}${hash}" PARENT_SCOPE)
endfunction()

set(msi_lines "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">" "<Fragment>")
set(refs "")
foreach(folder IN LISTS folders)
  if(folder STREQUAL ".")
    set(id INSTALLDIR)
  else()
    msi_id(d ${folder} id)
    get_filename_component(parent ${folder} DIRECTORY)
    get_filename_component(name ${folder} NAME)
    if(parent STREQUAL "")
      set(parent_id INSTALLDIR)
    else()
      msi_id(d ${parent} parent_id)
    endif()
    list(APPEND msi_lines "  <DirectoryRef Id=\"${parent_id}\"><Directory Id=\"${id}\" Name=\"${name}\"/></DirectoryRef>")
  endif()
  list(APPEND msi_lines "  <DirectoryRef Id=\"${id}\">")
  foreach(relative IN LISTS shipped)
    get_filename_component(parent ${relative} DIRECTORY)
    if(NOT (parent STREQUAL folder OR (parent STREQUAL "" AND folder STREQUAL ".")))
      continue()
    endif()
    msi_id(c ${relative} component)
    msi_id(f ${relative} file)
    list(APPEND msi_lines
      "    <Component Id=\"${component}\" Guid=\"*\" Win64=\"$(var.Win64)\">"
      "      <File Id=\"${file}\" KeyPath=\"yes\" Source=\"$(var.ProgramFolder)/${relative}\"/>"
      "    </Component>")
    list(APPEND refs "    <ComponentRef Id=\"${component}\"/>")
  endforeach()
  list(APPEND msi_lines "  </DirectoryRef>")
endforeach()
list(APPEND msi_lines "  <ComponentGroup Id=\"ProgramFiles\">" ${refs} "  </ComponentGroup>" "</Fragment>" "</Wix>")
list(JOIN msi_lines "\n" text)
file(WRITE ${LISTS}/msi-files.wxs "${text}\n")
