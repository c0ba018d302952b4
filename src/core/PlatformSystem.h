// What the shared parts of the platform layer (ProgramFolders.cpp,
// FileNames.cpp, NewFile.cpp) and the system's own files ask of each other;
// used by no other file.
#pragma once

#include <wx/string.h>

#include <string>

namespace Platform::System
{

// The installed program's read-only data: share/orvane-tickets/ beside bin/.
wxString DataFolder(const wxString& programFolder);

// True when the system refuses name as a file name beyond the rules that
// every system shares.
bool RefusesFileName(const wxString& name);

// Makes folder and the folders above it; the configuration's folder, which
// holds the server password, is the user's alone.
bool MakePrivateFolder(const wxString& folder);

// Copies source to target unless target exists: written under a name of
// this process and moved into place without replacing, so that a copy cut
// short is never taken for target, and one made meanwhile by another start
// is kept.
bool CopyUnlessPresent(const wxString& source, const wxString& target);

// The id of this process.
long ProcessId();

} // namespace Platform::System

namespace Platform::Temporaries
{

// A new temporary's name: short, hidden and of one pattern whatever the
// target's name, so that a target near the file system's length limit
// still gets one and stale ones are recognised without guessing.
std::string NewName();

// True for a name that NewName gives.
bool IsTemporaryName(const char* name);

} // namespace Platform::Temporaries
