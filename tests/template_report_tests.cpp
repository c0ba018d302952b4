/*
 * Checks how TemplateReport turns a TemplateOutcome, the server address and the template folder
 * into one TemplateMessage, made of its text and a flag telling whether it counts as a failure.
 * Each test fills outcome fields directly and compares the whole text, so both the wording and the
 * order of lines are fixed. The order is: the success line, unreadable masters, the write failure,
 * unusable names, then listing errors. Blocked tickets follow the unusable names. Lists of names
 * stop at five entries plus a count of the rest, and names from the server appear escaped and cut.
 */
#include "TemplateReport.h"

#include <gtest/gtest.h>

namespace
{

const wxString SERVER = "127.0.0.2";
const wxString FOLDER = "/t/";
// Starts with a blank because it follows the subject: "Virtual Printers", "Presets", or both
// joined by " & ", depending on which kinds were written.
const wxString SAVED_AT = " retrieval is successful. JDF template is successfully saved at \n \"/t/127.0.0.2\"";
// The text when nothing was written and nothing failed; the cases below expect it not to count as
// a failure.
const wxString NOTHING = "No virtual Printers or Presets found for Calvex address \"127.0.0.2\".";
const wxString WRITE_FAILED =
    "Unable to save JDF templates at \n \"/t/127.0.0.2\". Please check the JDF Ticket Template Location.";
// Each listing error quotes the server and the error code passed in the outcome; -11 and -9 are
// simply the codes the cases use.
const wxString PRINTERS_FAILED = "Unable to list the virtual printers of server \"127.0.0.2\" (error -11).";
const wxString PRESETS_FAILED = "Unable to list the presets of server \"127.0.0.2\" (error -9).";
const wxString VP_MASTER = "/p/Configuration/MasterJDFVP.xml";
const wxString PRESET_MASTER = "/p/Configuration/MasterJDFPreset.xml";
// An unreadable master gives one line quoting the path exactly as it appears in unreadableMasters.
const wxString VP_MASTER_UNREAD = "Unable to read the master JDF file \"/p/Configuration/MasterJDFVP.xml\".";
const wxString PRESET_MASTER_UNREAD =
    "Unable to read the master JDF file \"/p/Configuration/MasterJDFPreset.xml\".";

// Puts the name in as given, so callers pass the already escaped or cut form that the report is
// expected to show.
wxString Skipped(const wxString& name)
{
    return "Unable to save the JDF template for \"" + name + "\": the name cannot be used as a file name.";
}

// Joins with "\n" and adds no trailing newline, e.g. Lines({"a", "b"}) gives "a\nb", and a single
// line comes back unchanged.
wxString Lines(std::initializer_list<wxString> lines)
{
    wxString text;
    for (const wxString& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

TEST(TemplateReport, TellsWhatWasWrittenAndEveryFailureInOrder)
{
    struct Case
    {
        const char* what;
        TemplateOutcome outcome;
        wxString text;
        bool failure;
    };
    // Parameters follow the field order; an empty optional means that listing succeeded, and
    // unreadableMasters defaults to empty so most cases can leave it out.
    auto outcome = [](bool printers, bool presets, bool writeFailed, std::vector<wxString> skipped,
                      std::optional<int32_t> printerError, std::optional<int32_t> presetError,
                      std::vector<wxString> unreadableMasters = {}) {
        TemplateOutcome o;
        o.unreadableMasters = std::move(unreadableMasters);
        o.printersWritten = printers;
        o.presetsWritten = presets;
        o.writeFailed = writeFailed;
        o.unusableNames = std::move(skipped);
        o.printerListingError = printerError;
        o.presetListingError = presetError;
        return o;
    };
    // failure is true whenever a write failure, an unusable name, a listing error or an unreadable
    // master is present; success lines alone and the "nothing found" text are not failures.
    const Case cases[] = {
        {"nothing", outcome(false, false, false, {}, {}, {}), NOTHING, false},
        {"both", outcome(true, true, false, {}, {}, {}), "Virtual Printers & Presets" + SAVED_AT, false},
        {"printers", outcome(true, false, false, {}, {}, {}), "Virtual Printers" + SAVED_AT, false},
        {"presets", outcome(false, true, false, {}, {}, {}), "Presets" + SAVED_AT, false},
        {"write failed alone", outcome(false, false, true, {}, {}, {}), WRITE_FAILED, true},
        {"partial success and a write failure", outcome(true, false, true, {}, {}, {}),
         Lines({"Virtual Printers" + SAVED_AT, WRITE_FAILED}), true},
        {"printer listing failed, presets written", outcome(false, true, false, {}, -11, {}),
         Lines({"Presets" + SAVED_AT, PRINTERS_FAILED}), true},
        {"both listings failed", outcome(false, false, false, {}, -11, -9),
         Lines({PRINTERS_FAILED, PRESETS_FAILED}), true},
        {"a skipped name only", outcome(false, false, false, {"A4/A3 Proof"}, {}, {}),
         Skipped("A4/A3 Proof"), true},
        // A master that cannot be read is no "nothing found" and no success.
        {"printers' master unreadable", outcome(false, false, false, {}, {}, {}, {VP_MASTER}), VP_MASTER_UNREAD,
         true},
        {"printers' master unreadable, presets written", outcome(false, true, false, {}, {}, {}, {VP_MASTER}),
         Lines({"Presets" + SAVED_AT, VP_MASTER_UNREAD}), true},
        {"both masters unreadable", outcome(false, false, false, {}, {}, {}, {VP_MASTER, PRESET_MASTER}),
         Lines({VP_MASTER_UNREAD, PRESET_MASTER_UNREAD}), true},
        {"a failed printer write, presets' master unreadable",
         outcome(true, false, true, {}, {}, {}, {PRESET_MASTER}),
         Lines({"Virtual Printers" + SAVED_AT, PRESET_MASTER_UNREAD, WRITE_FAILED}), true},
        {"everything at once", outcome(true, true, true, {"a/b"}, -11, -9),
         Lines({"Virtual Printers & Presets" + SAVED_AT, WRITE_FAILED, Skipped("a/b"), PRINTERS_FAILED,
                PRESETS_FAILED}),
         true},
    };
    for (const Case& c : cases)
    {
        // Puts the case's label on every expectation that fails inside this iteration.
        SCOPED_TRACE(c.what);
        const TemplateMessage message = TemplateReport(c.outcome, SERVER, FOLDER);
        EXPECT_EQ(message.text, c.text);
        EXPECT_EQ(message.failure, c.failure);
    }
}

// Seven names give five lines and then "…and 2 more." (7 − 5 = 2).
TEST(TemplateReport, NamesAtMostFiveSkippedNames)
{
    TemplateOutcome outcome;
    outcome.printersWritten = true;
    for (const char* name : {"a/1", "a/2", "a/3", "a/4", "a/5", "a/6", "a/7"})
        outcome.unusableNames.push_back(name);
    EXPECT_EQ(TemplateReport(outcome, SERVER, FOLDER).text,
              Lines({"Virtual Printers" + SAVED_AT, Skipped("a/1"), Skipped("a/2"), Skipped("a/3"),
                     Skipped("a/4"), Skipped("a/5"), wxString(L"\u2026and 2 more.")}));

    // Keeps a/1 to a/5; exactly five names is within the cap, so no count line follows.
    outcome.unusableNames.resize(5);
    EXPECT_EQ(TemplateReport(outcome, SERVER, FOLDER).text,
              Lines({"Virtual Printers" + SAVED_AT, Skipped("a/1"), Skipped("a/2"), Skipped("a/3"),
                     Skipped("a/4"), Skipped("a/5")}));
}

// Tickets that a folder kept from being written follow the skipped names,
// each named by its file name, escaped and at most five, as those are.
TEST(TemplateReport, NamesTheTicketsAFolderIsInTheWayOf)
{
    // A blocked ticket is quoted by its file name, such as "VP_Office.jdf", not by the printer or
    // preset name.
    const auto blocked = [](const wxString& fileName) {
        return "Unable to save the JDF template \"" + fileName + "\": a folder of that name is in the way.";
    };
    TemplateOutcome outcome;
    outcome.printersWritten = true;
    outcome.unusableNames = {"a/1"};
    // The control character in this file name is expected as the literal text "\x1B", escaped the
    // same way as unusable names.
    outcome.blockedTickets = {"VP_Office.jdf", "Preset_\x1B[2J.jdf"};
    TemplateMessage message = TemplateReport(outcome, SERVER, FOLDER);
    EXPECT_EQ(message.text, Lines({"Virtual Printers" + SAVED_AT, Skipped("a/1"), blocked("VP_Office.jdf"),
                                   blocked("Preset_\\x1B[2J.jdf")}));
    EXPECT_TRUE(message.failure);

    outcome = TemplateOutcome();
    // Six blocked tickets: five are named and the sixth is counted as "…and 1 more.".
    for (const char* name : {"VP_1.jdf", "VP_2.jdf", "VP_3.jdf", "VP_4.jdf", "VP_5.jdf", "VP_6.jdf"})
        outcome.blockedTickets.push_back(name);
    message = TemplateReport(outcome, SERVER, FOLDER);
    EXPECT_EQ(message.text, Lines({blocked("VP_1.jdf"), blocked("VP_2.jdf"), blocked("VP_3.jdf"), blocked("VP_4.jdf"),
                                   blocked("VP_5.jdf"), wxString(L"\u2026and 1 more.")}));
    EXPECT_TRUE(message.failure);
}

// Names come from the server: a message shows them escaped and cut, so that
// five huge names still make a message of a few lines.
TEST(TemplateReport, SkippedNamesAreEscapedAndCut)
{
    TemplateOutcome outcome;
    // The CR and LF are expected as \x0D\x0A, so a name cannot add lines of its own to the
    // message.
    outcome.unusableNames = {"\x1B]0;owned\x07/", "Proof\r\nforged/line"};
    // Four names of 1 << 20 = 1048576 characters each, six names in all: five are shown and the
    // last is counted.
    for (int i = 0; i < 4; ++i)
        outcome.unusableNames.push_back(wxString(1 << 20, 'n'));
    // A huge name is expected cut to its first 200 characters followed by an ellipsis.
    const wxString huge = wxString(200, 'n') + L"\u2026";
    const TemplateMessage message = TemplateReport(outcome, SERVER, FOLDER);
    EXPECT_EQ(message.text, Lines({Skipped("\\x1B]0;owned\\x07/"), Skipped("Proof\\x0D\\x0Aforged/line"),
                                   Skipped(huge), Skipped(huge), Skipped(huge), wxString(L"\u2026and 1 more.")}));
    EXPECT_TRUE(message.failure);
}

} // namespace
