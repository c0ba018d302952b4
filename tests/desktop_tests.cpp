#include "Desktop.h"

#include "ProgramFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// A missing folder is told, not opened (on Windows the shell tells it only
// through the last-error code).
TEST(PlatformTest, OpeningAMissingFolderIsReported)
{
    // The server's folder alone, or the template folder too.
    for (const fs::path& missing : {testfolder::ProgramFolder() / "127.0.0.2",
                                    testfolder::ProgramFolder() / "no-such-folder" / "127.0.0.2"})
        EXPECT_FALSE(Platform::OpenFolder(wxString(missing.wstring()))) << missing;
}
