/*
 * Drives ParseXML's ticket writers end to end in a scratch folder inside the program folder. Each
 * test starts with fresh copies of the master JDF files, calls LoadSaveMasterXMLFileVP or
 * LoadSaveMasterXMLFilePreset with a list of names, a template folder and a server, and then reads
 * back what landed under that folder's server subfolder. TicketTest's SetUp and TearDown clear the
 * scratch tree and open and close the log around every test, so tests share no files. The optional
 * TicketRun out-parameter reports unusable names, blocked tickets, an unreadable master, a write
 * failure and the written ticket files, which the tests compare with the tree on disk.
 */
#include "ParseXML.h"
#include "log.h"

#include "BuildPaths.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>
#include <wx/xml/xml.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using testfolder::ProgramFolder;
using testfolder::ReadFile;
using testfolder::WriteFile;

namespace
{

// SetUp copies these masters into the program folder's Configuration, where the writers read them,
// so a test that overwrites a master never touches these copies.
const fs::path MASTERS = fs::path(buildpaths::SourceDir()) / "Configuration";

#ifdef _WIN32

// The path as the test reads it: in the extended-length form, as the
// program writes, so that paths beyond MAX_PATH are read too.
fs::path Reachable(const fs::path& path)
{
    return Platform::ExtendedLengthPath(wxString(path.wstring()));
}

// MinGW's std::filesystem neither walks nor removes paths beyond MAX_PATH;
// this walks them with the file calls the program uses. visit(path,
// relative, isFolder) sees a folder after its contents.
template <typename Visit>
void WalkTree(const std::wstring& folder, const std::wstring& relative, Visit&& visit)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // Entries are gathered and the search handle is closed before any recursion or visit, so
    // callbacks that delete entries never run during the directory's enumeration.
    std::vector<std::pair<std::wstring, bool>> entries;
    do
    {
        const std::wstring name = found.cFileName;
        // Skipping "." and ".." keeps the walk from recursing into the folder itself or its
        // parent.
        if (name != L"." && name != L"..")
            entries.emplace_back(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const auto& [name, isFolder] : entries)
    {
        const std::wstring path = folder + L"\\" + name;
        const std::wstring below = relative.empty() ? name : relative + L"/" + name;
        // Recursing before calling visit is what makes a folder come after its contents, so
        // RemoveTree finds each folder already empty.
        if (isFolder)
            WalkTree(path, below, visit);
        visit(path, below, isFolder);
    }
}

void RemoveTree(const fs::path& folder)
{
    const std::wstring root = Reachable(folder).wstring();
    WalkTree(root, L"", [](const std::wstring& path, const std::wstring&, bool isFolder) {
        isFolder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    });
    // WalkTree never visits the root itself, so it is removed last; if the root was never created,
    // the search above fails and nothing is removed.
    RemoveDirectoryW(root.c_str());
}

// The files under folder, by their paths relative to it.
std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> files;
    WalkTree(Reachable(folder).wstring(), L"", [&files](const std::wstring&, const std::wstring& relative, bool isFolder) {
        if (!isFolder)
            files.push_back(wxString(relative).utf8_string());
    });
    return files;
}

#else

fs::path Reachable(const fs::path& path)
{
    return path;
}

void RemoveTree(const fs::path& folder)
{
    // On a missing folder, remove_all removes nothing and does not throw, so SetUp can call it
    // before the tree exists.
    fs::remove_all(folder);
}

std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> files;
    // Only regular files count, as in the Windows walk, so empty folders such as one standing
    // where a ticket should be are left out of the list.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).string());
    return files;
}

#endif

class TicketTest : public testing::Test
{
protected:
    // Removing first clears anything a previous aborted run left. Only the template folder is
    // created, not the server folder, so the writers must create the server folder themselves.
    void SetUp() override
    {
        RemoveTree(m_root);
        fs::create_directories(m_templates);
        fs::create_directories(ProgramFolder() / "Configuration");
        for (const char* master : {"MasterJDFVP.xml", "MasterJDFPreset.xml"})
            testfolder::CopyOver(MASTERS / master, ProgramFolder() / "Configuration" / master);
        // The log lies inside m_root, which is why TearDown closes it before removing the tree.
        InitLog(m_root / "test.log", LOG_DEBUG);
    }

    void TearDown() override
    {
        CloseLog();
        RemoveTree(m_root);
    }

    static void WriteMaster(const char* master, const std::string& root)
    {
        // The whole master becomes a UTF-8 declaration plus the given root text, which lets a case
        // test one root element at a time.
        WriteFile(ProgramFolder() / "Configuration" / master,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + "\n");
    }

    // The default server matches the last component of m_serverFolder, which is where the tests
    // look for the written tickets.
    bool WriteVP(const std::vector<std::wstring>& names, const wxString& server = "127.0.0.2")
    {
        return ParseXML::LoadSaveMasterXMLFileVP(names, m_templates.string(), server);
    }

    // The root attributes of a written ticket.
    static std::map<wxString, wxString> RootAttributes(const fs::path& ticket)
    {
        // Reading through Reachable lets tickets with paths beyond MAX_PATH be checked. A document
        // that fails to load records a failure and yields an empty map, so later lookups compare
        // against empty strings.
        const std::string text = ReadFile(Reachable(ticket));
        wxMemoryInputStream stream(text.data(), text.size());
        wxXmlDocument document;
        EXPECT_TRUE(document.Load(stream)) << ticket;
        std::map<wxString, wxString> attributes;
        if (!document.IsOk())
            return attributes;
        EXPECT_EQ(document.GetRoot()->GetName(), "JDF");
        for (const wxXmlAttribute* a = document.GetRoot()->GetAttributes(); a; a = a->GetNext())
            attributes[a->GetName()] = a->GetValue();
        return attributes;
    }

    // Walk order is not fixed, so the list is sorted. Expected vectors are therefore in byte
    // order, e.g. "Preset_Matte.jdf" before "VP_Draft.jdf".
    std::vector<std::string> FilesUnder(const fs::path& folder) const
    {
        std::vector<std::string> files = FilesIn(folder);
        std::sort(files.begin(), files.end());
        return files;
    }

    // Lives under ProgramFolder(), next to the Configuration folder the masters are copied into.
    const fs::path m_root = ProgramFolder() / "ticket-test";
    const fs::path m_templates = m_root / "templates";
    const fs::path m_serverFolder = m_templates / "127.0.0.2";
};

TEST_F(TicketTest, EachNameGetsItsOwnTicketFromTheMaster)
{
    ASSERT_TRUE(WriteVP({L"Office", L"Proof"}));

    EXPECT_EQ(FilesUnder(m_templates),
              (std::vector<std::string>{"127.0.0.2/VP_Office.jdf", "127.0.0.2/VP_Proof.jdf"}));
    auto office = RootAttributes(m_serverFolder / "VP_Office.jdf");
    EXPECT_EQ(office["DescriptiveName"], "Office");
    // NamedFeatures becomes a fixed prefix, a blank and the name, while Version shows that the
    // master's other attributes pass through unchanged.
    EXPECT_EQ(office["NamedFeatures"], "CalvexVirtualPrinter Office");
    EXPECT_EQ(office["Version"], "1.4");
    // No trace of "Office" in Proof's ticket shows that each name starts from the master and not
    // from the previous ticket.
    EXPECT_EQ(ReadFile(m_serverFolder / "VP_Proof.jdf").find("Office"), std::string::npos);
}

TEST_F(TicketTest, PresetTicketsUseTheirOwnMasterAndNames)
{
    ASSERT_TRUE(ParseXML::LoadSaveMasterXMLFilePreset({L"Booklet A5"}, m_templates.string(),
                                                      "printhost"));
    // Preset tickets take the "Preset_" prefix, and the blank in the name stays in the file name.
    auto booklet = RootAttributes(m_templates / "printhost" / "Preset_Booklet A5.jdf");
    EXPECT_EQ(booklet["DescriptiveName"], "Booklet A5");
    EXPECT_EQ(booklet["NamedFeatures"], "CalvexJobPresets Booklet A5");
    EXPECT_EQ(booklet["ID"], "JobPresetTemplate");
}

TEST_F(TicketTest, FolderWithOrWithoutTrailingSeparator)
{
    // Both spellings of the folder must put the ticket in the same server folder.
    for (const std::string& folder : {m_templates.string(), m_templates.string() + "/"})
    {
        SCOPED_TRACE(folder);
        fs::remove_all(m_serverFolder);
        ASSERT_TRUE(ParseXML::LoadSaveMasterXMLFileVP({L"Office"}, folder, "127.0.0.2"));
        EXPECT_TRUE(fs::exists(m_serverFolder / "VP_Office.jdf"));
    }
}

TEST_F(TicketTest, AttributeOrderAndCaseDecideWhatTheTicketHolds)
{
    struct Case
    {
        const char* root;
        const char* descriptiveName;
        const char* namedFeatures;
    };
    // When DescriptiveName comes before NamedFeatures, both take the name. When NamedFeatures
    // comes first, DescriptiveName keeps the master's "master" while NamedFeatures is still set.
    // Lower-case element and attribute names are matched as well.
    const Case cases[] = {
        {"<JDF ID=\"a\" DescriptiveName=\"master\" NamedFeatures=\"x\"/>", "Office",
         "CalvexVirtualPrinter Office"},
        {"<JDF ID=\"a\" NamedFeatures=\"x\" DescriptiveName=\"master\"/>", "master",
         "CalvexVirtualPrinter Office"},
        {"<jdf ID=\"a\" descriptivename=\"master\" namedfeatures=\"x y\"/>", "Office",
         "CalvexVirtualPrinter Office"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.root);
        WriteMaster("MasterJDFVP.xml", c.root);
        // The second name must not see anything of the first.
        ASSERT_TRUE(WriteVP({L"Proof", L"Office"}));
        wxXmlDocument ticket;
        ASSERT_TRUE(ticket.Load((m_serverFolder / "VP_Office.jdf").string()));
        // Skips ID, the first attribute, so first and second are the other two in the order the
        // ticket holds them.
        wxXmlAttribute* first = ticket.GetRoot()->GetAttributes()->GetNext();
        wxXmlAttribute* second = first->GetNext();
        // Compares without case so that the lower-case master's "descriptivename" is found too.
        const bool descriptiveFirst = first->GetName().IsSameAs("DescriptiveName", false);
        EXPECT_EQ((descriptiveFirst ? first : second)->GetValue(), c.descriptiveName);
        EXPECT_EQ((descriptiveFirst ? second : first)->GetValue(), c.namedFeatures);
    }
}

// Tickets are written byte for byte as wxWidgets would save them: escapes,
// prolog, mixed content, a DOCTYPE and the master's declared encoding.
TEST_F(TicketTest, TicketTextIsWhatWxWidgetsWouldSave)
{
    const std::string body =
        "<JDF a=\"x &amp; &lt;&gt; &quot; ' &#x9;&#xA;&#xD;\" DescriptiveName=\"d\" NamedFeatures=\"n\">\n"
        " text &amp; &lt; &gt; \" ' tab\there\n <Child/>\n <![CDATA[raw <stuff> & ]]>\n"
        " <Mixed>before<b>bold</b>after</Mixed>\n <!-- inner -->\n <Empty></Empty>\n"
        " <Deep><Deeper><Deepest attr=\"1\">t</Deepest></Deeper></Deep>\n";
    struct Case
    {
        const char* what;
        std::string master;
        std::wstring name;
    };
    // Each case keeps non-ASCII bytes in the master's declared encoding, and the names include
    // characters that must be escaped in attributes ("&", "'") or that need that encoding.
    const Case cases[] = {
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- prolog -->\n<?pi target data?>\n" + body +
                      " <Sym>\xf0\x9d\x84\x9e \xc3\xbc \xe4\xb8\xad</Sym>\n</JDF>\n<!-- epilog -->",
         L"Caf\u00e9 & Co 'Ltd'"},
        {"DOCTYPE", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE JDF SYSTEM \"JDF.dtd\">\n" + body +
                        " <Sym>\xc3\xbc</Sym>\n</JDF>",
         L"Caf\u00e9"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body + " <Sym>\xfc\xe9</Sym>\n</JDF>",
         L"Caf\u00e9 \u00fc"},
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n" + body + " <Sym>\x80\xe9</Sym>\n</JDF>",
         L"Euro \u20ac Caf\u00e9"},
    };
    const fs::path masterFile = ProgramFolder() / "Configuration" / "MasterJDFVP.xml";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(masterFile, c.master);
        // Several tickets of one run: each is its own name's, byte for byte.
        const std::vector<std::wstring> names = {c.name, L"Second", L"Third & 'Fourth' \u00fc"};
        ASSERT_TRUE(WriteVP(names));
        for (const std::wstring& name : names)
        {
            SCOPED_TRACE(wxString(name).utf8_string());
            wxXmlDocument expected;
            ASSERT_TRUE(expected.Load(wxString::FromUTF8(masterFile.u8string())));
            // GetNext() skips the body's first attribute "a", so this sets DescriptiveName and the
            // next call sets NamedFeatures, mirroring what the writer is expected to do.
            expected.GetRoot()->GetAttributes()->GetNext()->SetValue(name);
            expected.GetRoot()->GetAttributes()->GetNext()->GetNext()->SetValue(L"CalvexVirtualPrinter " + name);
            const fs::path expectedFile = m_root / "expected.jdf";
            // Saved with an indent step of 1; the written ticket must match this file byte for
            // byte.
            ASSERT_TRUE(expected.Save(expectedFile.string(), 1));

            // The file name goes through UTF-8 so that a non-ASCII name maps to the same path on
            // every platform.
            const fs::path written = m_serverFolder / fs::u8path(wxString(L"VP_" + name + L".jdf").utf8_string());
            EXPECT_EQ(ReadFile(written), ReadFile(expectedFile));
            // The master's declaration is kept.
            const std::string declaration = c.master.substr(0, c.master.find('\n'));
            EXPECT_EQ(ReadFile(written).rfind(declaration, 0), 0u) << ReadFile(written);
        }
    }
}

// wx would drop the character and the rest of the attribute, leaving a
// broken ticket; such a ticket is not written.
TEST_F(TicketTest, NameTheMastersEncodingCannotHoldIsNotWrittenBroken)
{
    WriteFile(ProgramFolder() / "Configuration" / "MasterJDFVP.xml",
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<JDF DescriptiveName=\"d\" NamedFeatures=\"n\"/>\n");
    TicketRun run;
    // ISO-8859-1 can hold the é in the first name but not the characters of the second, so the run
    // fails there and "Later" is never tried.
    EXPECT_FALSE(ParseXML::LoadSaveMasterXMLFileVP({L"Caf\u00e9", L"\u4e2d\u6587", L"Later"}, m_templates.string(),
                                                   "127.0.0.2", &run));
    EXPECT_TRUE(run.writeFailed);
    // Only the first ticket exists: the failed write left no partial file behind.
    EXPECT_EQ(FilesUnder(m_templates), std::vector<std::string>{"127.0.0.2/VP_Caf\xc3\xa9.jdf"});
    EXPECT_EQ(RootAttributes(m_serverFolder / fs::u8path("VP_Caf\xc3\xa9.jdf"))["DescriptiveName"], L"Caf\u00e9");
}

TEST_F(TicketTest, UnusableMasterOrEmptyListWritesNothing)
{
    const fs::path masterFile = ProgramFolder() / "Configuration" / "MasterJDFVP.xml";
    // The path the run reports for an unreadable master; it is compared as UTF-8 so the
    // expectation's message prints readably.
    const wxString masterPath = Platform::ProgramFolders().masters + "MasterJDFVP.xml";
    struct Case
    {
        const char* master;
        bool unreadable; // the run tells the master's path
    };
    // A root other than JDF and an element that is never closed both count as unreadable. A JDF
    // root without NamedFeatures is read, yet still writes nothing and reports no path.
    const Case cases[] = {
        {"<Ticket DescriptiveName=\"a\" NamedFeatures=\"b\"/>", true},
        {"<JDF NamedFeatures=\"b\">", true},
        // Read, but without the attribute that makes a ticket.
        {"<JDF DescriptiveName=\"a\"/>", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.master);
        WriteMaster("MasterJDFVP.xml", c.master);
        TicketRun run;
        EXPECT_FALSE(ParseXML::LoadSaveMasterXMLFileVP({L"Office"}, m_templates.string(), "127.0.0.2", &run));
        EXPECT_EQ(run.unreadableMaster.utf8_string(), c.unreadable ? masterPath.utf8_string() : "");
    }
    // Missing, and a folder in its place: a master that cannot be read even by root.
    for (const bool folderInPlace : {false, true})
    {
        SCOPED_TRACE(folderInPlace ? "a folder" : "missing");
        // Removing a missing file just returns false; after this, the loop's second pass puts an
        // empty folder where the master should be.
        fs::remove(masterFile);
        if (folderInPlace)
            fs::create_directory(masterFile);
        TicketRun run;
        EXPECT_FALSE(ParseXML::LoadSaveMasterXMLFileVP({L"Office"}, m_templates.string(), "127.0.0.2", &run));
        EXPECT_EQ(run.unreadableMaster.utf8_string(), masterPath.utf8_string());
        EXPECT_TRUE(run.ticketFiles.empty());
        EXPECT_FALSE(run.writeFailed);
        fs::remove(masterFile);
    }
    // An empty name list returns false and creates nothing, not even the server folder.
    EXPECT_FALSE(ParseXML::LoadSaveMasterXMLFilePreset({}, m_templates.string(), "127.0.0.2"));
    EXPECT_TRUE(FilesUnder(m_templates).empty());

    // A master that is read leaves the path empty.
    testfolder::CopyOver(MASTERS / "MasterJDFVP.xml", masterFile);
    TicketRun run;
    EXPECT_TRUE(ParseXML::LoadSaveMasterXMLFileVP({L"Office"}, m_templates.string(), "127.0.0.2", &run));
    EXPECT_EQ(run.unreadableMaster.utf8_string(), "");
}

TEST_F(TicketTest, MissingTemplateFolderFails)
{
    // A template folder that does not exist makes the call fail, and it is not created.
    EXPECT_FALSE(ParseXML::LoadSaveMasterXMLFileVP({L"Office"}, (m_root / "missing").string(),
                                                   "127.0.0.2"));
    EXPECT_FALSE(fs::exists(m_root / "missing"));
}

TEST_F(TicketTest, SecondRunReplacesTicketsWhole)
{
    ASSERT_TRUE(WriteVP({L"Office"}));
    const fs::path ticket = m_serverFolder / "VP_Office.jdf";
    const std::string first = ReadFile(ticket);
    // Appending 4096 blanks and a comment makes the file longer than a fresh ticket, so any
    // leftover tail would show after the second run.
    WriteFile(ticket, first + std::string(4096, ' ') + "<!-- left from before -->");

    ASSERT_TRUE(WriteVP({L"Office"}));
    // Identical text after the rewrite shows the ticket is replaced whole rather than overwritten
    // in place.
    EXPECT_EQ(ReadFile(ticket), first);
    // No temporary files stay behind, and the ticket is readable like any file.
    EXPECT_EQ(FilesUnder(m_templates), std::vector<std::string>{"127.0.0.2/VP_Office.jdf"});
#ifndef _WIN32
    struct stat info{};
    ASSERT_EQ(stat(ticket.c_str(), &info), 0);
    // The lambda reads the umask by setting it to 0 and restoring it. The expected mode is 0666
    // with those bits cleared, e.g. umask 022 gives 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }());
#endif
}

// Names whose tickets' file names cannot be file names, and names with a
// character that XML cannot hold, which would give a ticket no reader
// accepts (found by fuzzing: U+FFFF from a server's UTF-8), are skipped.
TEST_F(TicketTest, NamesThatCannotNameATicketAreSkipped)
{
    // "VP_" + name + ".jdf" may have 255 bytes (UTF-16 units on Windows).
    const std::wstring longest(248, L'n');
    // Each bad name sits between "Office" and "Proof". longest + L"n" gives "VP_" + 249 + ".jdf" =
    // 256 units, one over the limit.
    std::vector<std::wstring> names = {L"../escape", L"A4/A3 Proof", L"back\\slash",
                                       L"line\nbreak", L"tab\there", std::wstring(L"nul\0x", 5), L"del\x7f",
                                       L"next line\x85", L"csi\x9b" L"2J",
                                       longest + L"n", L"bad\xFFFFname", L"\xFFFE"};
#ifdef _WIN32
    for (const wchar_t* windowsOnly : {L"A4<A3", L"A4>A3", L"Proof: Gloss", L"\"Fine\"", L"Cyan|Magenta",
                                       L"Why?", L"*Default"})
        names.push_back(windowsOnly);
#else
    // Two of the 255 bytes for each "\u00e9".
    names.push_back(std::wstring(125, L'\u00e9'));
#endif
    for (const std::wstring& bad : names)
    {
        SCOPED_TRACE(testing::PrintToString(bad.substr(0, 20)));
        // The folder is reset for each name so FilesUnder sees only this run's files.
        fs::remove_all(m_templates);
        fs::create_directories(m_templates);
        TicketRun run;
        EXPECT_TRUE(ParseXML::LoadSaveMasterXMLFileVP({L"Office", bad, L"Proof"}, m_templates.string(),
                                                      "127.0.0.2", &run));
        // The names around it are written; nothing lands outside the server's folder.
        EXPECT_EQ(FilesUnder(m_root / "templates"),
                  (std::vector<std::string>{"127.0.0.2/VP_Office.jdf", "127.0.0.2/VP_Proof.jdf"}));
        // The name is recorded as given, not escaped; escaping belongs to the report.
        EXPECT_EQ(run.unusableNames, std::vector<wxString>{wxString(bad)});
        EXPECT_FALSE(run.writeFailed);
    }

    TicketRun run;
    // When every name is skipped the call returns false, but that does not count as a write
    // failure.
    EXPECT_FALSE(ParseXML::LoadSaveMasterXMLFileVP({L"a/b", L"c/d"}, m_templates.string(), "127.0.0.2", &run));
    EXPECT_EQ(run.unusableNames, (std::vector<wxString>{"a/b", "c/d"}));
    EXPECT_FALSE(run.writeFailed);
}

TEST_F(TicketTest, NamesUpToTheFileSystemsLimitAreWritten)
{
#ifdef _WIN32
    // 248 units plus 7 for the prefix and suffix gives exactly 255; on other systems 124 × 2 + 7 =
    // 255 bytes.
    const std::wstring wide(248, L'\u00e9');
#else
    const std::wstring wide(124, L'\u00e9');
#endif
    // Names near the rules for Windows whose tickets' file names are plain
    // names there: a device's name, or one ending in a blank or a dot, is
    // no longer one inside "VP_<name>.jdf"; nor are ".", ".." and "".
    for (const std::wstring& name :
         {std::wstring(248, L'n'), wide, std::wstring(L"CONSOLE"), std::wstring(L"COM10"), std::wstring(L"LPT0"),
          std::wstring(L".Proof"), std::wstring(L" Leading blank"), std::wstring(L"A4 - Proof (gloss) #1"),
          std::wstring(L"LPT1"), std::wstring(L"PRN"), std::wstring(L"con"), std::wstring(L"NUL.jdf"),
          std::wstring(L"Aux .txt"), std::wstring(L"com9.x"), std::wstring(L"lpt1.Proof"), std::wstring(L"Trail."),
          std::wstring(L"Trail "), std::wstring(L"."), std::wstring(L".."), std::wstring()})
    {
        SCOPED_TRACE(testing::PrintToString(name.substr(0, 20)));
        TicketRun run;
        ASSERT_TRUE(ParseXML::LoadSaveMasterXMLFileVP({name}, m_templates.string(), "127.0.0.2", &run));
        EXPECT_TRUE(run.unusableNames.empty());
        // Built with Platform::FilePath, as the writer's paths are. "" gives "VP_.jdf" and "."
        // gives "VP_..jdf", which are ordinary names.
        const fs::path ticket = m_serverFolder / Platform::FilePath(wxString(L"VP_" + name + L".jdf"));
        EXPECT_EQ(RootAttributes(ticket)["DescriptiveName"], wxString(name));
    }
}

// A deep template folder gives ticket paths beyond Windows' 260 characters
// (MAX_PATH); they are written all the same, a second time too.
TEST_F(TicketTest, TicketPathsLongerThanMaxPathAreWritten)
{
    fs::path folder = m_templates;
    for (int level = 0; level < 3; ++level)
        folder /= std::string(80, char('a' + level));
    fs::create_directories(Reachable(folder));
    const wxString name(std::string(200, 'n'));
    const fs::path ticket = folder / "127.0.0.2" / ("VP_" + std::string(200, 'n') + ".jdf");
    ASSERT_GT(ticket.wstring().size(), 500u);
    // The second run must replace the existing long-path ticket, not just create it.
    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE(ParseXML::LoadSaveMasterXMLFileVP({name.ToStdWstring(), L"Office"}, folder.string(), "127.0.0.2"));
        EXPECT_EQ(RootAttributes(ticket)["DescriptiveName"], name);
    }
    // "VP_Office.jdf" sorts before the long name because 'O' (0x4F) is below 'n' (0x6E).
    EXPECT_EQ(FilesUnder(folder / "127.0.0.2"), (std::vector<std::string>{"VP_Office.jdf", "VP_" + std::string(200, 'n') + ".jdf"}));
}

TEST_F(TicketTest, FailedWriteEndsTheRun)
{
    // A master whose encoding cannot hold the second name: that write fails
    // as a full disk would.
    WriteFile(ProgramFolder() / "Configuration" / "MasterJDFVP.xml",
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<JDF DescriptiveName=\"d\" NamedFeatures=\"n\"/>\n");
    TicketRun run;
    EXPECT_FALSE(ParseXML::LoadSaveMasterXMLFileVP({L"First", L"Second \u4e2d", L"Third"}, m_templates.string(),
                                                   "127.0.0.2", &run));
    EXPECT_TRUE(run.writeFailed);
    // A failed write is reported only as writeFailed; it does not add entries to unusableNames or
    // blockedTickets.
    EXPECT_TRUE(run.unusableNames.empty());
    EXPECT_TRUE(run.blockedTickets.empty());
    // Only the ticket written before the failure exists; "Third" is never attempted.
    EXPECT_EQ(FilesUnder(m_templates), std::vector<std::string>{"127.0.0.2/VP_First.jdf"});
}

// A folder at one ticket's name costs that ticket only: it is named, the
// folder stays as it was, and the tickets before and after it are written.
TEST_F(TicketTest, FolderInATicketsPlaceSkipsThatTicketOnly)
{
    // Empty folders named like the tickets for "Office" and "Gloss".
    fs::create_directories(m_serverFolder / "VP_Office.jdf");
    fs::create_directories(m_serverFolder / "Preset_Gloss.jdf");
    TicketRun printers, presets;
    EXPECT_TRUE(ParseXML::LoadSaveMasterXMLFileVP({L"Draft", L"Office", L"Proof", L"Studio"}, m_templates.string(),
                                                  "127.0.0.2", &printers));
    EXPECT_TRUE(ParseXML::LoadSaveMasterXMLFilePreset({L"Gloss", L"Matte"}, m_templates.string(), "127.0.0.2",
                                                      &presets));
    EXPECT_EQ(printers.blockedTickets, std::vector<wxString>{"VP_Office.jdf"});
    EXPECT_EQ(presets.blockedTickets, std::vector<wxString>{"Preset_Gloss.jdf"});
    for (const TicketRun& run : {printers, presets})
    {
        EXPECT_FALSE(run.writeFailed);
        EXPECT_TRUE(run.unusableNames.empty());
    }
    EXPECT_EQ(FilesUnder(m_templates), (std::vector<std::string>{"127.0.0.2/Preset_Matte.jdf", "127.0.0.2/VP_Draft.jdf",
                                                                 "127.0.0.2/VP_Proof.jdf", "127.0.0.2/VP_Studio.jdf"}));
    // The blocking folder is left untouched and still empty.
    EXPECT_TRUE(fs::is_empty(m_serverFolder / "VP_Office.jdf"));
    // Three of the four printer names were written; the blocked one is not counted.
    EXPECT_EQ(printers.ticketFiles.size(), 3u);
}

#ifndef _WIN32
TEST_F(TicketTest, ReplacedTicketKeepsItsPermissions)
{
    ASSERT_TRUE(WriteVP({L"Office"}));
    const fs::path ticket = m_serverFolder / "VP_Office.jdf";
    // After chmod to 0640, rewriting must keep that mode instead of the umask default a new file
    // would get.
    ASSERT_EQ(chmod(ticket.c_str(), 0640), 0);
    ASSERT_TRUE(WriteVP({L"Office"}));
    struct stat info{};
    ASSERT_EQ(stat(ticket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}
#endif

TEST_F(TicketTest, StaleTemporariesGoWhenTheFolderIsNextWritten)
{
    fs::create_directories(m_serverFolder);
    // The first file is named the way the writer's own temporaries are; "notes.tmp" is not, and
    // must survive.
    WriteFile(m_serverFolder / ".orvane-4242-0.tmp", "<JDF");
    WriteFile(m_serverFolder / "notes.tmp", "kept");
    // A run without names touches no file.
    EXPECT_FALSE(WriteVP({}));
    EXPECT_EQ(FilesUnder(m_templates),
              (std::vector<std::string>{"127.0.0.2/.orvane-4242-0.tmp", "127.0.0.2/notes.tmp"}));
    ASSERT_TRUE(WriteVP({L"Office"}));
    // Writing into the folder removes only the stale temporary and keeps "notes.tmp".
    EXPECT_EQ(FilesUnder(m_templates),
              (std::vector<std::string>{"127.0.0.2/VP_Office.jdf", "127.0.0.2/notes.tmp"}));
}

// Characters beyond U+FFFF are two UTF-16 units in a Windows string; the
// ticket holds them as one UTF-8 sequence.
TEST_F(TicketTest, UnicodeNamesReachFileAndTicket)
{
    const std::wstring names[] = {L"Caf\u00e9 Flyer", L"\U0001F5A8 Proof"};
    // The expected file names are written as UTF-8 literals, and stored holds the same names'
    // UTF-8 bytes as they must appear in the DescriptiveName attribute.
    const char* const files[] = {u8"VP_Café Flyer.jdf", u8"VP_\U0001F5A8 Proof.jdf"};
    const char* const stored[] = {"Caf\xC3\xA9 Flyer", "\xF0\x9F\x96\xA8 Proof"};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(WriteVP({names[i]}));
        const fs::path ticket = m_serverFolder / fs::u8path(files[i]);
        ASSERT_TRUE(fs::exists(ticket));
        EXPECT_EQ(RootAttributes(ticket)["DescriptiveName"], wxString(names[i]));
        EXPECT_NE(ReadFile(ticket).find(std::string("DescriptiveName=\"") + stored[i] + "\""), std::string::npos);
    }
}

TEST_F(TicketTest, LogsTheRunAndEachTicket)
{
    ASSERT_TRUE(WriteVP({L"Office"}));
    ASSERT_TRUE(ParseXML::LoadSaveMasterXMLFilePreset({L"Booklet"}, m_templates.string(), "127.0.0.2"));
    std::vector<std::string> messages;
    std::ifstream log(m_root / "test.log");
    const std::string tag = "] [debug] ";
    for (std::string line; std::getline(log, line);)
        messages.push_back(line.substr(line.find(tag) + tag.size()));
    // The printer run logs its own Start and End around one SaveJDFTicket pair, while the preset
    // run contributes only its SaveJDFTicket pair.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Start ParseXML::LoadSaveMasterXMLFileVP", "Start ParseXML::SaveJDFTicket",
                            "End ParseXML::SaveJDFTicket", "End ParseXML::LoadSaveMasterXMLFileVP",
                            "Start ParseXML::SaveJDFTicket", "End ParseXML::SaveJDFTicket"}));
}

// Tickets written from the delivered masters are valid JDF 1.4.
TEST_F(TicketTest, TicketsValidateAgainstTheJdfSchema)
{
    const fs::path schema = fs::path(buildpaths::SourceDir()) / ".." / "shared" / "jdf-schema" / "JDF.xsd";
    // The test is skipped, not failed, when the schema or xmllint is absent; "command -v" needs a
    // POSIX shell.
    if (!fs::exists(schema) || std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "JDF schema or xmllint not available";
    ASSERT_TRUE(WriteVP({L"Office", L"Main Office Hold", L"Caf\u00e9-Flyer"}));
    ASSERT_TRUE(ParseXML::LoadSaveMasterXMLFilePreset({L"Booklet"}, m_templates.string(), "127.0.0.2"));
    std::vector<fs::path> files = {MASTERS / "MasterJDFVP.xml", MASTERS / "MasterJDFPreset.xml"};
    for (const auto& entry : fs::directory_iterator(m_serverFolder))
        files.push_back(entry.path());
    // Six files: the two masters, three printer tickets and one preset ticket.
    ASSERT_EQ(files.size(), 6u);
    for (const fs::path& file : files)
    {
        // xmllint's error output goes to a file that is printed when a check fails.
        const std::string command = "xmllint --noout --schema '" + schema.string() + "' '" +
                                    file.string() + "' 2>" + (m_root / "xmllint.txt").string();
        EXPECT_EQ(std::system(command.c_str()), 0) << file << "\n" << ReadFile(m_root / "xmllint.txt");
    }
}

} // namespace
