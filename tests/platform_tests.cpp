#include "Platform.h"

#include "ProgramFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{

TEST(PlatformTest, MakeFolderMakesOneLevelAndAcceptsAnExistingFolder)
{
    const fs::path root = testfolder::ProgramFolder() / "platform-test";
    fs::remove_all(root);
    fs::create_directories(root);
    const wxString made((root / "made").wstring());

    EXPECT_TRUE(Platform::MakeFolder(made));
    EXPECT_TRUE(fs::is_directory(root / "made"));
    EXPECT_TRUE(Platform::MakeFolder(made));
    // A file in the folder's place, or a missing parent, is a failure.
    testfolder::WriteFile(root / "file", "x");
    EXPECT_FALSE(Platform::MakeFolder(wxString((root / "file").wstring())));
    EXPECT_FALSE(Platform::MakeFolder(wxString((root / "missing" / "child").wstring())));
    EXPECT_FALSE(fs::exists(root / "missing"));
    fs::remove_all(root);
}

// A missing folder is told, not opened (on Windows the shell tells it only
// through the last-error code).
TEST(PlatformTest, OpeningAMissingFolderIsReported)
{
    // The server's folder alone, or the template folder too.
    for (const fs::path& missing : {testfolder::ProgramFolder() / "127.0.0.2",
                                    testfolder::ProgramFolder() / "no-such-folder" / "127.0.0.2"})
        EXPECT_FALSE(Platform::OpenFolder(wxString(missing.wstring()))) << missing;
}

#ifdef _WIN32

TEST(PlatformTest, ExtendedLengthPathsAreWholeAndPrefixed)
{
    struct Case
    {
        const wchar_t* given;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\Tickets\\JDF\\", L"\\\\?\\C:\\Tickets\\JDF\\"},
        {L"C:\\Tickets\\..\\JDF\\.\\127.0.0.2", L"\\\\?\\C:\\JDF\\127.0.0.2"},
        {L"C:/Tickets/JDF", L"\\\\?\\C:\\Tickets\\JDF"},
        {L"\\\\print-room\\share\\JDF", L"\\\\?\\UNC\\print-room\\share\\JDF"},
        {L"\\\\?\\C:\\Already", L"\\\\?\\C:\\Already"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::ExtendedLengthPath(c.given), std::wstring(c.expected)) << wxString(c.given);

    // A relative path is taken from the current folder.
    const std::wstring current = fs::current_path().wstring();
    EXPECT_EQ(Platform::ExtendedLengthPath(L"JDF"), L"\\\\?\\" + current + L"\\JDF");
}

TEST(PlatformTest, ProgramFolderHasTheVolumeAndATrailingBackslash)
{
    const wxString folder = Platform::ProgramFolder();
    EXPECT_EQ(folder[1], ':');
    EXPECT_TRUE(folder.EndsWith("\\"));
    EXPECT_EQ(folder.Find('/'), wxNOT_FOUND);
}

#endif

} // namespace
