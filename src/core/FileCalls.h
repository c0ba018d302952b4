// The plain file calls that the log and the ticket writer build on
// (FileCallsPosix.cpp or FileCallsWindows.cpp).
#pragma once

#include <wx/string.h>

#include <filesystem>
#include <string>

namespace Platform
{

// Makes folder (its parent must exist) unless it is there; true when the
// folder exists afterwards. Reports nothing: the caller tells the operator.
bool MakeFolder(const wxString& folder);

// Renames from to to, replacing a file of that name at once.
bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// How the lines of a text file end on this system.
extern const char* const LINE_END;

// Appends bytes to the file at path, made when missing, in a single write
// call: a process killed meanwhile leaves none of them or all. False when
// the file cannot be opened or written.
bool AppendToFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace Platform
