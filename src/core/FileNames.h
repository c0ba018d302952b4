// The rules of file names and the forms of paths that the file calls take.
// The rules every system shares are in FileNames.cpp, the system's own in
// FileNamesPosix.cpp or FileNamesWindows.cpp.
#pragma once

#include <wx/string.h>

#include <filesystem>
#include <string>

namespace Platform
{

// True when name can stand in a file name as it is: not empty, "." or "..",
// and without separators or control characters (U+0000-U+001F,
// U+007F-U+009F); on Windows also IsWindowsFileName.
bool IsPlainFileName(const wxString& name);

// True when Windows takes name as a file name as it is: without < > : " | ?
// *, not ending in a blank or a dot, and not a reserved device name (CON,
// PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without extension). The
// Windows part of IsPlainFileName, here so that every system's tests try it.
bool IsWindowsFileName(const wxString& name);

// True when fileName (one path component) is short enough for the file
// system that holds folder, in the encoding file names are stored in, and
// can be stored in that encoding at all.
bool FileNameFits(const wxString& folder, const wxString& fileName);

// folder with the system's separator at its end.
wxString WithSeparator(const wxString& folder);

// A path as the file system stores it.
std::filesystem::path FilePath(const wxString& path);

// The path in the form that the file calls accept beyond MAX_PATH
// characters on Windows: made absolute and prefixed with \\?\ (\\?\UNC\ for
// a share). Other systems have no such limit and get the path as it is.
std::wstring ExtendedLengthPath(const wxString& path);

} // namespace Platform
