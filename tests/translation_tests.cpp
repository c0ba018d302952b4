/*
 * Tests that the program's texts appear in the operator's language: where message catalogs are
 * looked for, and what the main dialog, the Search dialog and a refused range message show. The
 * language tests are parameterized over German, French and a language with no catalog that stays
 * in English. Each test's SetUp sets LANGUAGE and LC_ALL, then runs the program's language set-up
 * against the build's program folder; TearDown removes the translations and resets the C locale
 * before restoring the environment. Texts are gathered by walking a window's children recursively,
 * and a test passes when each expected text is among them.
 */
#include "CDlgAddServer.h"
#include "Desktop.h"
#include "SearchRange.h"
#include "SearchRangeMessage.h"
#include "Translations.h"

#include "BuildPaths.h"
#include "GuiTest.h"
#include "MainDialogHarness.h"
#include "NexiloFake.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <clocale>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace
{

// The program folder of the build, where the catalogs are compiled to.
const wxString BUILT_PROGRAM_FOLDER = wxString::FromUTF8(buildpaths::ProgramDir()) + wxFILE_SEP_PATH;

// Each program folder yields two folders in order: its own "locale", then "share/locale" beside
// its parent, so "/usr/bin/" gives "/usr/bin/locale" and "/usr/share/locale".
TEST(CatalogFoldersTest, BesideTheExecutableThenTheInstalledShareFolder)
{
    struct Case
    {
        // Given with a trailing separator, as BUILT_PROGRAM_FOLDER is.
        const char* programFolder;
        // Compared as a whole, so the order of the folders matters.
        std::vector<wxString> folders;
    };
    // The third case shows that the parent is taken whatever the last folder is named, not only
    // for "bin".
    const Case cases[] = {
        {"/opt/orvane/bin/", {"/opt/orvane/bin/locale", "/opt/orvane/share/locale"}},
        {"/usr/bin/", {"/usr/bin/locale", "/usr/share/locale"}},
        {"/home/op/OrvaneTickets/", {"/home/op/OrvaneTickets/locale", "/home/op/share/locale"}},
    };
    // The streamed program folder names the failing case in the report.
    for (const Case& c : cases)
        EXPECT_EQ(CatalogFolders(c.programFolder), c.folders) << c.programFolder;
}

// Every label, choice item and column header of a window and its children.
void CollectTexts(wxWindow* window, std::set<wxString>& texts)
{
    // These three kinds contribute their label; any other window contributes only what the checks
    // below find.
    if (dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxButton*>(window) ||
        dynamic_cast<wxStaticBox*>(window))
        texts.insert(window->GetLabel());
    // Every item of a choice counts, not just the selected one.
    if (auto* choice = dynamic_cast<wxChoice*>(window))
        for (const wxString& item : choice->GetStrings())
            texts.insert(item);
    if (auto* list = dynamic_cast<wxListCtrl*>(window))
    {
        for (int column = 0; column < list->GetColumnCount(); ++column)
        {
            wxListItem header;
            // Without the text mask GetColumn would not fill in the header's text.
            header.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(column, header);
            texts.insert(header.GetText());
        }
    }
    // Depth-first over all descendants; the set collapses texts that repeat across controls.
    for (wxWindow* child : window->GetChildren())
        CollectTexts(child, texts);
}

std::set<wxString> Texts(wxWindow* window)
{
    std::set<wxString> texts;
    CollectTexts(window, texts);
    return texts;
}

// Passes when every expected text is present; texts the window shows beyond the list are not
// checked. On a set, count is 0 or 1, so 1 means present.
void ExpectTexts(wxWindow* window, const std::vector<const char*>& expected)
{
    const std::set<wxString> texts = Texts(window);
    for (const char* text : expected)
        EXPECT_EQ(texts.count(wxString::FromUTF8(text)), 1u) << "missing \"" << text << "\"";
}

// One language as the operator sees it.
struct Language
{
    const char* name;
    // LANGUAGE and LC_ALL as the operator's session sets them.
    const char* languageVariable;
    // The locale name that LC_ALL is set to.
    const char* locale;
    // Whether UseOperatorLanguage should report a loaded catalog.
    bool hasCatalog;
    // Entries 1 and 3 are also the expected accessible names of the server and location fields.
    std::vector<const char*> mainTexts;
    // The server field's expected tooltip.
    const char* serverToolTip;
    // What a screen reader speaks for the "..." button.
    const char* browseName;
    // The Search dialog's expected title.
    const char* searchTitle;
    // Entries 0, 1, 2, 7 and 8 double as the expected accessible names of the mode, address,
    // results and filter controls.
    std::vector<const char*> searchTexts;
    // The status label once the automatic search is over.
    const char* searchDone;
    // The text and title of the error box for a range whose start lies after its end.
    const char* rangeMessage;
    const char* rangeTitle;
};

const Language GERMAN{
    "German", "de", "de_DE.UTF-8", true,
    {"Calvex-Konfiguration der virtuellen Drucker", "Druckserver (IP/Name)", "Suchen",
     "Ordner der JDF-Ticket-Vorlagen", "Vorlage erstellen", "Leeren", "Öffnen", "..."},
    "IP-Adresse oder Namen des Druckservers eingeben",
    "Durchsuchen",
    "Suchen",
    {"Suche:", "Von", "Bis", "Automatische Suche", "Subnetz", "IP-Adressbereich", "Los",
     "Suchergebnisse:", "Nach Stichwort filtern:", "Hinzufügen", "Abbrechen", "Name", "Gerätename",
     "IP-Adresse"},
    "Suche abgeschlossen",
    "Die „Von“-Adresse muss vor der „Bis“-Adresse liegen.",
    "Ungültiger Adressbereich",
};

const Language FRENCH{
    "French", "fr", "fr_FR.UTF-8", true,
    {"Configuration des imprimantes virtuelles Calvex", "Serveur d'impression (IP/nom)", "Rechercher",
     "Dossier des modèles de ticket JDF", "Créer le modèle", "Effacer", "Ouvrir", "..."},
    "Saisissez l'adresse IP ou le nom du serveur d'impression",
    "Parcourir",
    "Rechercher",
    {"Recherche\u00a0:", "De", "À", "Recherche automatique", "Sous-réseau", "Plage d'adresses IP", "Lancer",
     "Résultats de la recherche\u00a0:", "Filtrer par mot-clé\u00a0:", "Ajouter", "Annuler", "Nom",
     "Nom de l'appareil", "Adresse IP"},
    "Recherche terminée",
    "L'adresse «\u00a0De\u00a0» doit précéder l'adresse «\u00a0À\u00a0».",
    "Plage d'adresses non valide",
};

// Portuguese has no catalog, neither the program's nor wxWidgets': English.
const Language WITHOUT_CATALOG{
    "Portuguese", "pt", "pt_PT.UTF-8", false,
    {"Calvex Virtual Printer Configuration", "Server IP/Name", "Search", "JDF Ticket Template Location",
     "Create Template", "Clear", "Open", "..."},
    "Enter Server IP/Name",
    "Browse",
    "Search",
    {"Search:", "From", "To", "Auto Search", "Subnet", "IP Range", "Go", "Search Results:",
     "Filter by keyword:", "Add", "Cancel", "Name", "Device Name", "IP Address"},
    "Search done",
    "The \"From\" address must preceed the \"To\" address.",
    "Invalid Range",
};

// GoogleTest prints a parameter through this overload, so failures name the language instead of
// dumping the struct's bytes.
void PrintTo(const Language& language, std::ostream* out)
{
    *out << language.name;
}

// Sets an environment variable for the test's lifetime.
class ScopedEnv
{
public:
    // m_previous is declared before m_had, so it is already constructed when wxGetEnv writes into
    // it; m_had records whether the variable existed before it was overwritten.
    ScopedEnv(const char* name, const char* value) : m_name(name), m_had(wxGetEnv(name, &m_previous))
    {
        wxSetEnv(name, value);
    }
    // Puts back the earlier value, or removes the variable when there was none.
    ~ScopedEnv()
    {
        if (m_had)
            wxSetEnv(m_name, m_previous);
        else
            wxUnsetEnv(m_name);
    }
    // Copying would restore the variable twice.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    wxString m_name;
    wxString m_previous;
    bool m_had;
};

// Starts the program's language set-up under the language's environment,
// as the application does before its first window.
class TranslationTest : public MainDialogHarness, public testing::WithParamInterface<Language>
{
protected:
    // The variables must be set before UseOperatorLanguage, which is what reads them.
    void SetUp() override
    {
        MainDialogHarness::SetUp();
        m_language = std::make_unique<ScopedEnv>("LANGUAGE", GetParam().languageVariable);
        m_locale = std::make_unique<ScopedEnv>("LC_ALL", GetParam().locale);
        // True when a catalog for the language was loaded from the program folder.
        m_catalogLoaded = UseOperatorLanguage(BUILT_PROGRAM_FOLDER);
    }

    // The Search dialog is destroyed before the harness tears down.
    void TearDown() override
    {
        m_search.reset();
        MainDialogHarness::TearDown();
        // The other tests of this program see the untranslated texts again.
        wxTranslations::Set(nullptr);
        // Undoes any locale the language set-up installed, so later tests see the "C" locale.
        std::setlocale(LC_ALL, "C");
        // Restored in the reverse order of SetUp.
        m_locale.reset();
        m_language.reset();
    }

    // The Search dialog as the main dialog opens it, after its automatic search.
    CDlgAddServer* OpenSearch()
    {
        // A discovery whose only progress report is 100 lets the automatic search finish at once.
        NexiloFake::Script script;
        script.discovery.progress = {100.0f};
        NexiloFake::Start(script);
        // Owned by the fixture so that TearDown destroys it, even when a check fails.
        m_search = std::make_unique<CDlgAddServer>(nullptr, wxID_ANY, wxEmptyString);
        m_search->CreateControls();
        m_search->Show();
        auto* status = dynamic_cast<wxStaticText*>(m_search->FindWindow(CDlgAddServer::ID_STATUS));
        EXPECT_NE(status, nullptr);
        // Waits until the status text is hidden, which ends the automatic search; the null check
        // keeps a missing status from being dereferenced, so the wait fails instead.
        EXPECT_TRUE(WaitUntil([&] { return status && !status->IsShown(); }));
        return m_search.get();
    }

    // Set in SetUp and checked by the main dialog test.
    bool m_catalogLoaded = false;
    std::unique_ptr<CDlgAddServer> m_search;

private:
    std::unique_ptr<ScopedEnv> m_language;
    std::unique_ptr<ScopedEnv> m_locale;
};

// Checks the main dialog's captions, the server tooltip and the accessible names of the server,
// location and browse controls.
TEST_P(TranslationTest, MainDialogSpeaksTheOperatorsLanguage)
{
    const Language& language = GetParam();
    // For the language without a catalog the set-up must report false, and the dialog stays in
    // English.
    EXPECT_EQ(m_catalogLoaded, language.hasCatalog);
    Open();
    ExpectTexts(m_dialog, language.mainTexts);
    EXPECT_EQ(Server()->GetToolTipText(), wxString::FromUTF8(language.serverToolTip));
    // A screen reader names the fields by their translated captions.
    EXPECT_EQ(Platform::AccessibleName(*Server()), wxString::FromUTF8(language.mainTexts[1]));
    EXPECT_EQ(Platform::AccessibleName(*Location()), wxString::FromUTF8(language.mainTexts[3]));
    auto* browse = m_dialog->FindWindow(OrvaneTicketsDlg::ID_WXBUTTON_BROWSE);
    // ASSERT ends the test here, so a missing button is never dereferenced.
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(Platform::AccessibleName(*browse), wxString::FromUTF8(language.browseName));
}

TEST_P(TranslationTest, SearchDialogSpeaksTheOperatorsLanguage)
{
    const Language& language = GetParam();
    CDlgAddServer* search = OpenSearch();
    EXPECT_EQ(search->GetTitle(), wxString::FromUTF8(language.searchTitle));
    ExpectTexts(search, language.searchTexts);
    auto* status = dynamic_cast<wxStaticText*>(search->FindWindow(CDlgAddServer::ID_STATUS));
    ASSERT_NE(status, nullptr);
    // The label remains readable after the status is hidden, and carries the finished search's
    // text.
    EXPECT_EQ(status->GetLabel(), wxString::FromUTF8(language.searchDone));
    // The fields' and the list's names are their translated captions.
    const std::pair<int, const char*> names[] = {
        {CDlgAddServer::ID_MODE, language.searchTexts[0]},
        {CDlgAddServer::ID_FIRST_ADDRESS, language.searchTexts[1]},
        {CDlgAddServer::ID_SECOND_ADDRESS, language.searchTexts[2]},
        {CDlgAddServer::ID_RESULTS, language.searchTexts[7]},
        {CDlgAddServer::ID_FILTER, language.searchTexts[8]},
    };
    // Streaming the name tells which control's accessible name failed.
    for (const auto& [id, name] : names)
        EXPECT_EQ(Platform::AccessibleName(*search->FindWindow(id)), wxString::FromUTF8(name)) << name;
}

TEST_P(TranslationTest, RefusedSearchInputIsExplainedInTheOperatorsLanguage)
{
    const Language& language = GetParam();
    wxTEST_DIALOG(EXPECT_FALSE(ValidateSearchInputs(nullptr, ModeIndex(SearchMode::Range), "127.0.0.9", "127.0.0.2")),
                  ExpectMessage(wxString::FromUTF8(language.rangeMessage),
                                wxString::FromUTF8(language.rangeTitle), wxICON_ERROR));
}

// The generator turns each parameter into its name, so the tests report as .../German, .../French
// and .../Portuguese.
INSTANTIATE_TEST_SUITE_P(Languages, TranslationTest, testing::Values(GERMAN, FRENCH, WITHOUT_CATALOG),
                         [](const testing::TestParamInfo<Language>& info) { return info.param.name; });

} // namespace
