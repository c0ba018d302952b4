// Saves files so that a crash or a full disk never leaves a partial or
// missing file: the bytes go to a temporary file in the target's folder,
// which is then renamed over the target.
#pragma once

#include "NewFile.h"

#include <wx/string.h>

#include <string>

enum class Durability
{
    // The rename is atomic; the data reaches the disk when the system writes it back.
    Normal,
    // The file and its folder are flushed to disk around the rename, for
    // files whose loss after a power cut would cost the operator settings.
    Synced
};

// Writes bytes to path. The new file keeps the permissions (and, where the
// process may set them, owner and group) of the file it replaces, and the
// temporary file has them from its creation, so a private file is never
// readable by others while it is written; with FileAccess::Private it is
// the user's alone whatever was there before (see Platform::FileAccess).
// False when the file was not replaced; the old file is then untouched, and
// systemError (when given) holds the system's code of the step that failed
// (errno, or GetLastError on Windows), for wxSysErrorMsgStr.
bool SaveReplacing(const wxString& path, const std::string& bytes, Durability durability,
                   unsigned long* systemError = nullptr, Platform::FileAccess access = Platform::FileAccess::Usual);

// Removes the temporary files that SaveReplacing left in folder when its
// process was killed during a save. A temporary that a running save still
// writes is locked and left alone; no other file is touched.
void RemoveStaleTemporaries(const wxString& folder);
