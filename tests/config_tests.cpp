/*
 * Tests how ParseXML loads and saves the configuration, using a real Config.xml in a test folder
 * that is wiped before and after each test. Load reads the template folder and the server password
 * from direct children of the root, matching names without regard to case. Save writes the
 * remembered folder into each such element, keeps every other node, replaces the file through a
 * renamed temporary, and refuses a result that would not load back as meant. Each test sets the
 * remembered folder with Remember, runs a load or a save, and then checks GetJDFTemplatePath or
 * the saved file as wxXmlDocument reads it again.
 */
#include "ParseXML.h"

#include "BuildPaths.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <wx/xml/xml.h>

#include <algorithm>
#include <tuple>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using testfolder::ConfigFile;
using testfolder::ReadFile;
using testfolder::WriteFile;

namespace
{

// The UTF-8 declaration that WriteConfig puts before every body; a test that needs another
// encoding writes the whole file itself.
const char* const HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class ConfigTest : public testing::Test
{
protected:
    // The whole folder is removed, not only the file, so temporaries and extra files go too and
    // each test starts with no Config.xml at all.
    void SetUp() override { fs::remove_all(ConfigFile().parent_path()); }
    void TearDown() override { fs::remove_all(ConfigFile().parent_path()); }

    static void WriteConfig(const std::string& body) { WriteFile(ConfigFile(), HEADER + body); }

    // Sets the remembered folder without touching the file.
    static void Remember(const wxString& folder)
    {
        // Copied because SetJDFTemplatePath takes a non-const reference and may rewrite its
        // argument, as it does when an empty folder becomes Location.
        wxString path = folder;
        ParseXML::SetJDFTemplatePath(path);
    }

    // The texts of all elements with this name, anywhere in the saved file.
    static std::vector<wxString> SavedTexts(const wxString& name)
    {
        wxXmlDocument document;
        EXPECT_TRUE(document.Load(ConfigFile().string()));
        std::vector<wxString> texts;
        // Searches the whole tree, nested elements included, so a test can show that a nested
        // element kept its own text.
        Collect(document.GetRoot(), name, texts);
        return texts;
    }

    static void Collect(const wxXmlNode* node, const wxString& name, std::vector<wxString>& texts)
    {
        // Depth first in document order, each match added before its children are searched; the
        // vectors the tests compare rely on this order.
        for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
        {
            if (child->GetName() == name)
                texts.push_back(child->GetNodeContent());
            Collect(child, name, texts);
        }
    }
};

TEST_F(ConfigTest, LoadFindsElementWhateverItsCase)
{
    // The same tag in three casings; each must be read.
    for (const char* name : {"JDFTemplateFolderPath", "jdftemplatefolderpath", "JDFTEMPLATEFOLDERPATH"})
    {
        SCOPED_TRACE(name);
        // Set to something else first, so the check shows that the load changed the folder.
        Remember("before");
        WriteConfig(std::string("<Config><") + name + ">/srv/tickets</" + name + "></Config>");
        EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
        EXPECT_EQ(GetJDFTemplatePath(), "/srv/tickets");
    }
}

TEST_F(ConfigTest, LoadKeepsFolderWhenTheFileHoldsNoDirectChild)
{
    // Neither body has the element directly under the root: one has no such element, and one has
    // it only nested, which does not count.
    const char* const bodies[] = {
        "<Config><Other>x</Other></Config>",
        "<Config><Group><JDFTemplateFolderPath>/nested</JDFTemplateFolderPath></Group></Config>",
    };
    for (const char* body : bodies)
    {
        SCOPED_TRACE(body);
        Remember("/kept");
        WriteConfig(body);
        EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
        EXPECT_EQ(GetJDFTemplatePath(), "/kept");
    }
}

TEST_F(ConfigTest, LoadTakesTheLastOfSeveralElements)
{
    WriteConfig("<Config><JDFTemplateFolderPath>/first</JDFTemplateFolderPath>"
                "<jdftemplatefolderpath>/last</jdftemplatefolderpath></Config>");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
    // Both elements match once case is ignored, and the later one wins.
    EXPECT_EQ(GetJDFTemplatePath(), "/last");
}

TEST_F(ConfigTest, LoadFailsOnMissingOrBrokenFileAndKeepsFolder)
{
    Remember("/kept");
    // SetUp removed the folder, so there is no file to load.
    EXPECT_FALSE(ParseXML::LoadSaveConfigurationFile(true));
    EXPECT_EQ(GetJDFTemplatePath(), "/kept");

    // The close tag of the folder element is missing, so the parse fails.
    WriteFile(ConfigFile(), "<Config><JDFTemplateFolderPath>/broken</Config>");
    EXPECT_FALSE(ParseXML::LoadSaveConfigurationFile(true));
    EXPECT_EQ(GetJDFTemplatePath(), "/kept");
}

TEST_F(ConfigTest, EmptyElementLoadsEmptyAndReceivesTheFolderOnSave)
{
    Remember("/kept");
    WriteConfig("<Config><JDFTemplateFolderPath/></Config>");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
    // An element with no text loads as an empty folder instead of being skipped.
    EXPECT_EQ(GetJDFTemplatePath(), "");

    Remember("/srv/new");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));
    // The element had no text node before, and the save gives it one.
    EXPECT_EQ(SavedTexts("JDFTemplateFolderPath"), std::vector<wxString>{"/srv/new"});
}

TEST_F(ConfigTest, SaveWritesTheFolderIntoEveryDirectElementOnly)
{
    WriteConfig("<Config><JDFTemplateFolderPath>/a</JDFTemplateFolderPath>"
                "<Group><JDFTemplateFolderPath>/nested</JDFTemplateFolderPath></Group>"
                "<JDFTemplateFolderPath>/b</JDFTemplateFolderPath></Config>");
    Remember("/srv/tickets");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));
    // The direct children /a and /b both take the new folder, while the nested /nested stays as it
    // was.
    EXPECT_EQ(SavedTexts("JDFTemplateFolderPath"),
              (std::vector<wxString>{"/srv/tickets", "/nested", "/srv/tickets"}));
}

TEST_F(ConfigTest, SaveKeepsEveryOtherNode)
{
    WriteConfig("<Config version=\"2\">\n <!-- chosen by the operator -->\n"
                " <JDFTemplateFolderPath>/old</JDFTemplateFolderPath>\n"
                " <ServerPassword>secret</ServerPassword>\n <Other a=\"1\">text</Other>\n</Config>\n");
    Remember("/new");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));

    const std::string saved = ReadFile(ConfigFile());
    // The root's attribute and the operator's comment survive the save.
    EXPECT_NE(saved.find("<Config version=\"2\">"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<!-- chosen by the operator -->"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<JDFTemplateFolderPath>/new</JDFTemplateFolderPath>"), std::string::npos);
    EXPECT_NE(saved.find("<ServerPassword>secret</ServerPassword>"), std::string::npos);
    EXPECT_NE(saved.find("<Other a=\"1\">text</Other>"), std::string::npos);
    // The save goes through a temporary file that is renamed over the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(ConfigFile().parent_path()),
                            fs::directory_iterator()),
              1);
}

// Saved byte for byte as wxWidgets would save it, whatever the file declares.
TEST_F(ConfigTest, SaveWritesWhatWxWidgetsWouldSave)
{
    // The byte above 127 is valid text only under the single-byte declarations; the UTF-8 case
    // uses its own body with a multi-byte character.
    const std::string body = "<Config>\n <!-- c -->\n <JDFTemplateFolderPath>/old</JDFTemplateFolderPath>\n"
                             " <Other a=\"&amp;\">t\xe9xt</Other>\n</Config>\n";
    struct Case
    {
        const char* what;
        std::string file;
        wxString folder;
    };
    const Case cases[] = {
        {"UTF-8 with a DOCTYPE",
         std::string(HEADER) + "<!DOCTYPE Config SYSTEM \"config.dtd\">\n" +
             "<Config>\n <!-- c -->\n <JDFTemplateFolderPath>/old</JDFTemplateFolderPath>\n <O>\xc3\xa9</O>\n</Config>\n",
         L"/srv/caf\u00e9"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body, L"/srv/caf\u00e9"},
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" + body, L"/srv/\u20ac"},
    };
    // Kept outside the configuration folder, so the count of files in that folder is not
    // disturbed; it is removed by hand at the end.
    const fs::path expectedFile = ConfigFile().parent_path().parent_path() / "expected-config.xml";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(ConfigFile(), c.file);
        wxXmlDocument expected;
        ASSERT_TRUE(expected.Load(ConfigFile().string()));
        // The folder element follows the comment.
        expected.GetRoot()->GetChildren()->GetNext()->GetChildren()->SetContent(c.folder);
        // Saved with an indent step of 1, and the save under test must match this byte for byte.
        ASSERT_TRUE(expected.Save(expectedFile.string(), 1));

        Remember(c.folder);
        EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));
        EXPECT_EQ(ReadFile(ConfigFile()), ReadFile(expectedFile));
    }
    fs::remove(expectedFile);
}

#ifndef _WIN32
// The file holds the server password: saved, it is the user's alone,
// whether it was private already, the delivered copy as a program folder
// carries it (0644 from an unpacked archive), or opened up since; a stricter
// mode is kept.
TEST_F(ConfigTest, SaveLeavesTheFilePrivate)
{
    // Modes 0600, 0644 and 0666 all end as 0600; 0400 is already stricter and stays 0400.
    const std::pair<mode_t, mode_t> cases[] = {{0600, 0600}, {0644, 0600}, {0666, 0600}, {0400, 0400}};
    for (const auto& [before, after] : cases)
    {
        SCOPED_TRACE(before);
        WriteConfig("<Config><JDFTemplateFolderPath>/old</JDFTemplateFolderPath>"
                    "<ServerPassword>secret</ServerPassword></Config>");
        ASSERT_EQ(chmod(ConfigFile().c_str(), before), 0);
        Remember("/new");
        EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));
        struct stat saved {};
        ASSERT_EQ(stat(ConfigFile().c_str(), &saved), 0);
        // The mask 07777 keeps the permission and special bits and drops the file-type bits.
        EXPECT_EQ(saved.st_mode & 07777, after);
        EXPECT_EQ(SavedTexts("JDFTemplateFolderPath"), std::vector<wxString>{"/new"});
    }
}

// A Config.xml that is a link is replaced by a file of the saver's own; the
// file it points to, another user's where the test runs as root, keeps its
// text, mode and owner.
TEST_F(ConfigTest, SaveReplacesALinkAndLeavesWhatItPointsTo)
{
    const fs::path linked = ConfigFile().parent_path() / "linked.xml";
    const std::string text =
        HEADER + std::string("<Config><JDFTemplateFolderPath>/old</JDFTemplateFolderPath></Config>");
    WriteFile(linked, text);
    ASSERT_EQ(chmod(linked.c_str(), 0600), 0);
    // Only root may change the owner; run as any other user, the target keeps the test's own uid.
    if (geteuid() == 0)
    {
        ASSERT_EQ(chown(linked.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(linked.c_str(), &before), 0);
    // The link target is relative, so it resolves inside the configuration folder.
    fs::create_symlink(linked.filename(), ConfigFile());
    Remember("/new");

    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));

    struct stat saved {}, after {};
    // lstat reports Config.xml itself and would not follow a link, so this shows the link was
    // replaced by a regular file.
    ASSERT_EQ(lstat(ConfigFile().c_str(), &saved), 0);
    EXPECT_TRUE(S_ISREG(saved.st_mode));
    EXPECT_EQ(saved.st_mode & 07777, 0600u);
    EXPECT_EQ(saved.st_uid, geteuid());
    EXPECT_EQ(SavedTexts("JDFTemplateFolderPath"), std::vector<wxString>{"/new"});
    ASSERT_EQ(stat(linked.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(linked), text);
    // The same inode, mode and owner show that the target was neither replaced nor given new
    // permissions.
    EXPECT_EQ(std::make_tuple(after.st_mode, after.st_uid, after.st_ino),
              std::make_tuple(before.st_mode, before.st_uid, before.st_ino));
}
#endif

TEST_F(ConfigTest, SaveRemovesTemporariesOfAKilledSave)
{
    WriteConfig("<Config><JDFTemplateFolderPath>/old</JDFTemplateFolderPath></Config>");
    // A file with the name and the cut-off text of a temporary that a killed save left behind.
    WriteFile(ConfigFile().parent_path() / ".orvane-31337-2.tmp", "<Config><JDFTemp");
    // A file not named like a temporary, which must survive the cleanup.
    WriteFile(ConfigFile().parent_path() / "MasterJDFVP.xml", "<JDF/>");
    Remember("/new");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ConfigFile().parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the leftover temporary is gone.
    EXPECT_EQ(names, (std::vector<std::string>{"Config.xml", "MasterJDFVP.xml"}));
}

TEST_F(ConfigTest, SavingAnEmptyFolderStoresLocation)
{
    WriteConfig("<Config><JDFTemplateFolderPath>/old</JDFTemplateFolderPath></Config>");
    // An empty folder is rewritten to Location, both in the caller's variable and in the
    // remembered value.
    wxString path;
    ParseXML::SetJDFTemplatePath(path);
    EXPECT_EQ(path, "Location");
    EXPECT_EQ(GetJDFTemplatePath(), "Location");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));
    EXPECT_EQ(SavedTexts("JDFTemplateFolderPath"), std::vector<wxString>{"Location"});
}

TEST_F(ConfigTest, SaveNeverCreatesOrRepairsTheFile)
{
    Remember("/srv/tickets");
    // With no file present, the save fails and does not create one.
    EXPECT_FALSE(ParseXML::LoadSaveConfigurationFile(false));
    EXPECT_FALSE(fs::exists(ConfigFile()));

    const std::string broken = "<Config><JDFTemplateFolderPath>/old</Config>";
    WriteFile(ConfigFile(), broken);
    EXPECT_FALSE(ParseXML::LoadSaveConfigurationFile(false));
    // The broken file is left byte for byte as it was.
    EXPECT_EQ(ReadFile(ConfigFile()), broken);
}

// Saves whose file would not load again as meant, found by fuzzing: the
// folder holds a character that XML cannot (BEL, U+FFFE) or breaks the
// markup of the element's first child, that child cannot carry text, or the
// indentation of the save adds white space to a password of mixed content.
// The old file, and the password in it, stay as they were.
TEST_F(ConfigTest, SaveThatWouldNotLoadAgainKeepsTheFile)
{
    const std::string folder = "<JDFTemplateFolderPath>/old</JDFTemplateFolderPath>";
    const std::string password = "<ServerPassword>pw</ServerPassword>";
    const struct
    {
        const wchar_t* folder;
        std::string body;
    } cases[] = {
        {L"/srv/Caf\u00e9 & <Tickets>q\x7f\x07", folder + password},
        {L"/srv/\xFFFE", folder + password},
        {L"/a]]>b", "<JDFTemplateFolderPath><![CDATA[/old]]></JDFTemplateFolderPath>" + password},
        {L"/a--b", "<JDFTemplateFolderPath><!--old--></JDFTemplateFolderPath>" + password},
        {L"/new", "<JDFTemplateFolderPath><Inner/>old</JDFTemplateFolderPath>" + password},
        {L"/new", folder + "<ServerPassword>pw<Inner/></ServerPassword>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        WriteConfig("<Config>" + c.body + "</Config>");
        const std::string before = ReadFile(ConfigFile());
        Remember(c.folder);
        EXPECT_FALSE(ParseXML::LoadSaveConfigurationFile(false));
        EXPECT_EQ(ReadFile(ConfigFile()), before);
        // A fresh load shows that the kept file still gives the password unchanged.
        EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
        EXPECT_EQ(ParseXML::GetServerPassword(), "pw");
    }
}

// Markup characters, line breaks and a CDATA section that can hold the
// folder are no reason to refuse a save.
TEST_F(ConfigTest, SaveKeepsFoldersThatLoadAgain)
{
    const struct
    {
        const char* folder;
        const char* element;
    } cases[] = {
        {"/srv/a & <b> \"c\"\r\n\t]]>", "<JDFTemplateFolderPath>/old</JDFTemplateFolderPath>"},
        {"/srv/plain", "<JDFTemplateFolderPath><![CDATA[/old]]></JDFTemplateFolderPath>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.element);
        WriteConfig(std::string("<Config>") + c.element + "</Config>");
        Remember(c.folder);
        EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(false));
        // Changed before the load, so the check shows the folder came back from the file.
        Remember("/other");
        EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
        EXPECT_EQ(GetJDFTemplatePath(), c.folder);
    }
}

TEST_F(ConfigTest, ServerPasswordComesFromItsElement)
{
    WriteConfig("<Config><serverpassword>s3cret</serverpassword></Config>");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
    EXPECT_EQ(ParseXML::GetServerPassword(), "s3cret");

    WriteConfig("<Config><JDFTemplateFolderPath>/x</JDFTemplateFolderPath></Config>");
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
    // A file with no password element loads the password as empty, not as the earlier value.
    EXPECT_EQ(ParseXML::GetServerPassword(), "");
}

TEST_F(ConfigTest, DeliveredConfigurationShowsTheDefaultFolder)
{
    fs::create_directories(ConfigFile().parent_path());
    // The configuration file as it is shipped in the source tree.
    fs::copy_file(fs::path(buildpaths::SourceDir()) / "Configuration" / "Config.xml", ConfigFile());
    EXPECT_TRUE(ParseXML::LoadSaveConfigurationFile(true));
    EXPECT_EQ(GetJDFTemplatePath(), "Location");
    EXPECT_EQ(ParseXML::GetServerPassword(), "7ddc319ae53e3265fc0a80d976697400");
}

} // namespace
