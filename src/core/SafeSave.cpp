/*
 * Saves bytes through Platform::NewFile: SaveOnce writes, optionally flushes, places and closes
 * one file, and SaveReplacing repeats it with a named temporary while an attempt asks for that.
 * The first attempt is unnamed only while s_unnamedTemporaries, which the test helper sets for the
 * whole process, is on. The error of the last attempt is the one reported.
 */
#include "SafeSave.h"
#include "SafeSaveTestHelper.h"

#include "NewFile.h"

#include <atomic>

namespace
{

// Atomic, so a change made through the test helper and the reads of saves on other threads do not
// race.
std::atomic<bool> s_unnamedTemporaries{true};

enum class SaveOutcome
{
    Saved,
    Failed,
    RetryNamed // the file system cannot make unnamed files, or a cleaner took the temporary
};

SaveOutcome SaveOnce(const wxString& path, const std::string& bytes, Durability durability, bool unnamed,
                     Platform::FileAccess access, unsigned long& error)
{
    Platform::NewFile file(path, unnamed, access);
    const bool synced = durability == Durability::Synced;
    // Short-circuit order: nothing is flushed after a partial write, and with Synced nothing is
    // placed before the flush succeeds.
    const bool placed = file.Write(bytes) && (!synced || file.Flush()) && file.Place();
    if (placed && synced)
        file.FlushPlacement();
    // Close runs even after a failed step so that the file is released; a save counts only when
    // both the steps and Close succeed.
    const bool saved = file.Close() && placed;
    error = file.Error();
    if (saved)
        return SaveOutcome::Saved;
    return file.ShouldRetryNamed() ? SaveOutcome::RetryNamed : SaveOutcome::Failed;
}

} // namespace

void SafeSaveTestHelper::SetUnnamedTemporaries(bool allowed)
{
    s_unnamedTemporaries = allowed;
}

bool SaveReplacing(const wxString& path, const std::string& bytes, Durability durability,
                   unsigned long* systemError, Platform::FileAccess access)
{
    unsigned long error = 0;
    SaveOutcome outcome = SaveOnce(path, bytes, durability, s_unnamedTemporaries, access, error);
    // At most 100 more attempts, each with a new named temporary; Saved or Failed ends the loop at
    // once.
    for (int attempt = 0; attempt < 100 && outcome == SaveOutcome::RetryNamed; ++attempt)
        outcome = SaveOnce(path, bytes, durability, false, access, error);
    if (outcome == SaveOutcome::Saved)
        return true;
    // systemError is written only on failure.
    if (systemError)
        *systemError = error;
    return false;
}

void RemoveStaleTemporaries(const wxString& folder)
{
    Platform::RemoveStaleTemporaries(folder);
}
