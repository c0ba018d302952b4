#include "FileCalls.h"
#include "FileNames.h"
#include "ProgramArguments.h"
#include "ProgramFolders.h"

#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace
{

void ExpectFolders(const Platform::Folders& folders, const Platform::Folders& expected)
{
    EXPECT_EQ(folders.layout, expected.layout);
    EXPECT_EQ(folders.configuration, expected.configuration);
    EXPECT_EQ(folders.masters, expected.masters);
    EXPECT_EQ(folders.splash, expected.splash);
    EXPECT_EQ(folders.log, expected.log);
    EXPECT_EQ(folders.templates, expected.templates);
}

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

// The rules every system shares; Windows' own are in the ticket tests.
TEST(PlatformTest, PlainFileNamesHaveNoSeparatorsOrControlCharacters)
{
    const std::pair<wxString, bool> cases[] = {
        {"Office", true},
        {wxString(L"Caf\u00E9 \u00A0Flyer"), true},
        {wxString(L"abc\u202Etxt"), true},
        {"~$ -=+@'", true},
        {"", false},
        {".", false},
        {"..", false},
        {"A4/A3", false},
        {"back\\slash", false},
        {"tab\there", false},
        {"\x1F", false},
        {"del\x7F", false},
        {wxString(L"next line\u0085"), false},
        {wxString(L"\u0080"), false},
        {wxString(L"\u009B2J"), false},
        {wxString(L"\u009F"), false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(Platform::IsPlainFileName(name), plain) << name.utf8_string();
}

// Windows' own rules, tried on every system: a ticket's whole file name is
// judged, so a device's name or a trailing dot or blank inside it is fine.
TEST(PlatformTest, WindowsFileNamesAvoidDevicesAndTrailingDotsOrBlanks)
{
    const std::pair<wxString, bool> cases[] = {
        {"VP_LPT1.jdf", true},
        {"Preset_PRN.jdf", true},
        {"VP_Trail..jdf", true},
        {"VP_Trail .jdf", true},
        {"VP_CON.jdf", true},
        {"CONSOLE", true},
        {"COM10", true},
        {"LPT0", true},
        {".Proof", true},
        {" Leading blank", true},
        {"LPT1", false},
        {"lpt9", false},
        {"PRN", false},
        {"con", false},
        {"NUL.jdf", false},
        {"Aux .txt", false},
        {"COM1.Proof.jdf", false},
        {"Trail.", false},
        {"Trail ", false},
        {"VP_Trail.jdf.", false},
        {"", false},
        {"A4<A3", false},
        {"A4>A3", false},
        {"Proof: Gloss", false},
        {"\"Fine\"", false},
        {"Cyan|Magenta", false},
        {"Why?", false},
        {"*Default", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(Platform::IsWindowsFileName(name), plain) << name.utf8_string();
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

// The test program's folder carries no setup marker: the portable layout.
TEST(PlatformTest, TheTestProgramRunsPortable)
{
    const Platform::Folders& folders = Platform::ProgramFolders();
    EXPECT_EQ(folders.layout, Platform::Layout::Portable);
    EXPECT_EQ(folders.configuration, Platform::ProgramFolder() + "Configuration\\");
}

#else

unsigned Mode(const fs::path& path)
{
    struct stat status{};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Paths have no length limit to get around: they are taken as they are.
TEST(PlatformTest, ExtendedLengthPathsAreThePathsAsTheyAre)
{
    for (const wchar_t* path : {L"/tmp/JDF/", L"JDF/../127.0.0.2", L"/tmp/caf\u00e9"})
        EXPECT_EQ(Platform::ExtendedLengthPath(path), std::wstring(path)) << wxString(path);
}

// The layout follows from the program folder alone: the installed data
// beside it makes it installed; without, it is portable, and what is written
// stays in it only when it is writable. The XDG variables count only when
// they hold absolute paths.
TEST(PlatformTest, FoldersOfThePortableAndTheInstalledLayout)
{
    using Platform::Layout;
    struct Case
    {
        const char* what;
        Platform::FolderSources sources;
        Platform::Folders expected;
    };
    const Platform::Folders portable{Layout::Portable, "/opt/ot/Configuration/", "/opt/ot/Configuration/",
                                     "OrvaneTickets.bmp", "/opt/ot/Log/", "/opt/ot/JDF/"};
    const Case cases[] = {
        {"writable, no data folder", {"/opt/ot/", true, false, "/home/ann", "", "", "/home/ann/Documents"},
         portable},
        {"writable, XDG set: still portable",
         {"/opt/ot/", true, false, "/home/ann", "/x/config", "/x/state", "/home/ann/Documents"},
         portable},
        {"not writable, no data folder: read where it is, write in the user's folders",
         {"/mnt/share/ot/", false, false, "/home/ann", "", "", "/home/ann/Documents"},
         {Layout::PortableReadOnly, "/home/ann/.config/orvane-tickets/", "/mnt/share/ot/Configuration/",
          "OrvaneTickets.bmp", "/home/ann/.local/state/orvane-tickets/Log/", "/home/ann/Documents/JDF Templates/"}},
        {"not writable, with the data folder, defaults",
         {"/usr/bin/", false, true, "/home/ann", "", "", "/home/ann/Documents"},
         {Layout::Installed, "/home/ann/.config/orvane-tickets/", "/usr/share/orvane-tickets/",
          "/usr/share/orvane-tickets/OrvaneTickets.bmp", "/home/ann/.local/state/orvane-tickets/Log/",
          "/home/ann/Documents/JDF Templates/"}},
        {"writable with the data folder (root), XDG set",
         {"/opt/ot/bin/", true, true, "/root/", "/x/config/", "/x/state", "/srv/docs"},
         {Layout::Installed, "/x/config/orvane-tickets/", "/opt/ot/share/orvane-tickets/",
          "/opt/ot/share/orvane-tickets/OrvaneTickets.bmp", "/x/state/orvane-tickets/Log/",
          "/srv/docs/JDF Templates/"}},
        {"relative XDG variables and no documents folder",
         {"/usr/local/bin/", false, true, "/home/bo", "config", "./state", ""},
         {Layout::Installed, "/home/bo/.config/orvane-tickets/", "/usr/local/share/orvane-tickets/",
          "/usr/local/share/orvane-tickets/OrvaneTickets.bmp", "/home/bo/.local/state/orvane-tickets/Log/",
          "/home/bo/JDF Templates/"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectFolders(Platform::ChooseFolders(c.sources), c.expected);
    }
}

// The test program's own folder is writable and has no installed data
// beside it: the portable layout, as in the build folder.
TEST(PlatformTest, TheTestProgramRunsPortable)
{
    const Platform::Folders& folders = Platform::ProgramFolders();
    EXPECT_EQ(folders.layout, Platform::Layout::Portable);
    EXPECT_EQ(folders.configuration, Platform::ProgramFolder() + "Configuration/");
    EXPECT_EQ(&folders, &Platform::ProgramFolders());
}

// An argument names the file of its bytes, whether they are text or not;
// only text can name a server.
TEST(PlatformTest, ArgumentsKeepTheirBytes)
{
    const fs::path root = testfolder::ProgramFolder() / "argument-test";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::pair<std::string, bool> cases[] = {
        {"Office", true},
        {"Caf\xC3\xA9", true},
        {"", true},
        {"odd\xFF\xFE", false},
        {"half \xED\xA0\x80", false},
        {"\xF4\x80\x83\xBF", false},
        {"cut \xC3", false},
    };
    for (const auto& [bytes, text] : cases)
    {
        const std::optional<wxString> argument = Platform::ReadArgument(bytes.c_str());
        ASSERT_TRUE(argument) << bytes;
        EXPECT_EQ(std::string(argument->fn_str()), bytes);
        EXPECT_EQ(Platform::IsSystemText(*argument), text) << bytes;
        if (bytes.empty())
            continue;
        testfolder::WriteFile(root / bytes, "x");
        EXPECT_TRUE(wxFileName::FileExists(wxString(root.c_str(), *wxConvFileName) + "/" + *argument)) << bytes;
    }
    fs::remove_all(root);
}

#endif

// The Windows layout follows from the setup's marker alone; the known
// folders count only then, and one the system does not give is replaced by
// the program folder's own.
TEST(PlatformTest, FoldersOfTheWindowsLayouts)
{
    using Platform::Layout;
    struct Case
    {
        const char* what;
        Platform::WindowsFolderSources sources;
        Platform::Folders expected;
    };
    const wxString program = "C:\\Program Files\\Orvane Tickets\\";
    const wxString appData = "C:\\Users\\ann\\AppData\\Roaming";
    const wxString localAppData = "C:\\Users\\ann\\AppData\\Local\\";
    const wxString documents = "C:\\Users\\ann\\Documents";
    const Case cases[] = {
        {"unzipped folder",
         {"D:\\Tools\\OrvaneTickets\\", false, appData, localAppData, documents},
         {Layout::Portable, "D:\\Tools\\OrvaneTickets\\Configuration\\", "D:\\Tools\\OrvaneTickets\\Configuration\\",
          "OrvaneTickets.bmp", "D:\\Tools\\OrvaneTickets\\Log\\", "D:\\Tools\\OrvaneTickets\\JDF\\"}},
        {"installed by the setup",
         {program, true, appData, localAppData, documents},
         {Layout::Installed, appData + "\\Orvane Tickets\\Configuration\\", program + "Configuration\\",
          program + "OrvaneTickets.bmp", localAppData + "Orvane Tickets\\Log\\",
          documents + "\\JDF Templates\\"}},
        {"installed, no known folders",
         {program, true, "", "", ""},
         {Layout::Installed, program + "Configuration\\", program + "Configuration\\",
          program + "OrvaneTickets.bmp", program + "Log\\", program + "JDF\\"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectFolders(Platform::ChooseWindowsFolders(c.sources), c.expected);
    }
}

// Private on Linux: the configuration's folder and file are the user's
// alone (on Windows the profile's folders are).

TEST(PlatformTest, UserFoldersArePreparedOnceAndConfigurationIsPrivate)
{
    const fs::path root = testfolder::ProgramFolder() / "user-folders-test";
    fs::remove_all(root);
    fs::create_directories(root / "share");
    testfolder::WriteFile(root / "share" / "Config.xml", "<Config>delivered</Config>");
    const Platform::Folders folders{Platform::Layout::Installed, (root / "config" / "orvane-tickets/").string(), (root / "share/").string(),
                                    "", (root / "state" / "orvane-tickets" / "Log/").string(),
                                    (root / "Documents" / "JDF Templates/").string()};
    const fs::path config = root / "config" / "orvane-tickets" / "Config.xml";
#ifndef _WIN32
    const mode_t umask_was = umask(0);
#endif
    ASSERT_TRUE(Platform::PrepareUserFolders(folders));
#ifndef _WIN32
    umask(umask_was);
    EXPECT_EQ(Mode(config), 0600u);
    EXPECT_EQ(Mode(config.parent_path()), 0700u);
#endif
    EXPECT_EQ(testfolder::ReadFile(config), "<Config>delivered</Config>");
    EXPECT_TRUE(fs::is_directory(root / "state" / "orvane-tickets" / "Log"));
    EXPECT_TRUE(fs::is_directory(root / "Documents" / "JDF Templates"));
    EXPECT_EQ(std::distance(fs::directory_iterator(config.parent_path()), fs::directory_iterator()), 1);

    // The user's own configuration is kept; on Linux a folder opened up is
    // made private again.
    testfolder::WriteFile(config, "<Config>the user's</Config>");
#ifndef _WIN32
    fs::permissions(config.parent_path(), fs::perms::all);
#endif
    EXPECT_TRUE(Platform::PrepareUserFolders(folders));
    EXPECT_EQ(testfolder::ReadFile(config), "<Config>the user's</Config>");
#ifndef _WIN32
    EXPECT_EQ(Mode(config.parent_path()), 0700u);
#endif

    // Without a delivered Config.xml there is nothing to put in place.
    fs::remove(config);
    fs::remove(root / "share" / "Config.xml");
    EXPECT_FALSE(Platform::PrepareUserFolders(folders));
    EXPECT_FALSE(fs::exists(config));
    fs::remove_all(root);
}

} // namespace
