/*
 * Checks the address helpers behind the Search dialog's subnet and range modes: parsing dotted
 * quads, subnet network and broadcast addresses, the ordered input checks and their message texts,
 * the padded sort key, narrowing of wide text, and the start and end texts passed to the discovery
 * library. Most tests walk a table of cases under SCOPED_TRACE, so a failure names its input.
 * kCheckCases serves two tests. CheckSearchInputs must return each expected result.
 * ValidateSearchInputs must show MessageForCheck's text in an error box for each refusal, and no
 * box when the input is accepted.
 */
#include "SearchRange.h"
#include "SearchRangeMessage.h"

#include "GuiTest.h"

#include <wx/frame.h>

#include <array>
#include <cstring>

namespace
{

using Quad = std::array<unsigned, 4>;

struct ParseCase
{
    const char* text;
    bool valid;
    Quad octets; // checked for valid texts only
};

const ParseCase kParseCases[] = {
    {"192.168.1.1", true, {192, 168, 1, 1}},
    {"192.168.001.010", true, {192, 168, 1, 10}},
    {"1.2.3.4.5", true, {1, 2, 3, 4}},
    {"1.2.3.4x", true, {1, 2, 3, 4}},
    {"0.0.0.0", true, {0, 0, 0, 0}},
    {"255.255.255.255", true, {255, 255, 255, 255}},
    {"0000255.1.1.1", true, {255, 1, 1, 1}},
    {"1.2.3", false, {}},
    {"1.2..3", false, {}},
    {".1.2.3", false, {}},
    {"a.b.c.d", false, {}},
    {"", false, {}},
    {" 1.2.3.4", false, {}},
    {"1.2.3.256", false, {}},
    {"1.2.3.", false, {}},
    {"1,2,3,4", false, {}},
    {"99999999999.1.1.1", false, {}},
};

TEST(ParseDottedQuad, AcceptsExactlyTheDottedQuads)
{
    for (const ParseCase& c : kParseCases)
    {
        SCOPED_TRACE(c.text);
        // Each octet starts at 7, a value no valid case expects, so an octet the parser leaves
        // unwritten shows up in the comparison.
        unsigned char octets[4] = {7, 7, 7, 7};
        // A wrong verdict ends the test. Octets are compared only for texts that should parse.
        ASSERT_EQ(ParseDottedQuad(c.text, octets), c.valid ? 1 : 0);
        if (c.valid)
        {
            EXPECT_EQ((Quad{octets[0], octets[1], octets[2], octets[3]}), c.octets);
        }
    }
}

TEST(ParseDottedQuad, WorksWithoutAnOctetArray)
{
    // The octet array may be left out when only the verdict is wanted.
    EXPECT_EQ(ParseDottedQuad("10.0.0.1"), 1);
    EXPECT_EQ(ParseDottedQuad("10.0.0"), 0);
}

struct SubnetCase
{
    const char* address;
    const char* mask;
    const char* network;
    const char* broadcast;
};

TEST(SubnetArithmetic, GivesTheFirstAndLastAddressOfTheSubnet)
{
    const SubnetCase cases[] = {
        {"192.168.1.77", "255.255.255.0", "192.168.1.0", "192.168.1.255"},
        {"192.168.1.77", "255.255.255.255", "192.168.1.77", "192.168.1.77"},
        {"192.168.1.77", "0.0.0.0", "0.0.0.0", "255.255.255.255"},
        {"10.20.30.40", "255.255.240.0", "10.20.16.0", "10.20.31.255"},
        {"172.016.005.009", "255.128.0.0", "172.0.0.0", "172.127.255.255"},
    };
    for (const SubnetCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.address) + "/" + c.mask);
        EXPECT_EQ(NetworkAddress(c.address, c.mask), c.network);
        EXPECT_EQ(BroadcastAddress(c.address, c.mask), c.broadcast);
    }
}

struct CheckCase
{
    SearchMode mode;
    const char* first;
    const char* second;
    SearchInputCheck expected;
};

const CheckCase kCheckCases[] = {
    {SearchMode::Auto, "", "", SearchInputCheck::Accepted},
    {SearchMode::Auto, "junk", "1.2", SearchInputCheck::Accepted},
    {SearchMode::Subnet, "", "255.255.255.0", SearchInputCheck::InvalidAddresses},
    {SearchMode::Subnet, "192.168.1.1", "", SearchInputCheck::InvalidAddresses},
    {SearchMode::Range, "10.0.0.1", "10.0.0", SearchInputCheck::InvalidAddresses},
    {SearchMode::Range, "10.0..1", "10.0.0.9", SearchInputCheck::InvalidAddresses},
    // Masks: 255s, then one octet of leading ones, then 0s.
    {SearchMode::Subnet, "192.168.1.1", "255.255.255.0", SearchInputCheck::Accepted},
    {SearchMode::Subnet, "192.168.1.1", "255.255.254.0", SearchInputCheck::Accepted},
    {SearchMode::Subnet, "192.168.1.1", "255.255.255.255", SearchInputCheck::Accepted},
    {SearchMode::Subnet, "192.168.1.1", "128.0.0.0", SearchInputCheck::Accepted},
    {SearchMode::Subnet, "192.168.1.1", "0.0.0.0", SearchInputCheck::Accepted},
    {SearchMode::Subnet, "192.168.1.1", "255.255.255.252", SearchInputCheck::Accepted},
    {SearchMode::Subnet, "192.168.1.1", "255.0.255.0", SearchInputCheck::InvalidMask},
    {SearchMode::Subnet, "192.168.1.1", "255.255.253.0", SearchInputCheck::InvalidMask},
    {SearchMode::Subnet, "192.168.1.1", "0.255.255.255", SearchInputCheck::InvalidMask},
    {SearchMode::Subnet, "192.168.1.1", "255.128.255.0", SearchInputCheck::InvalidMask},
    {SearchMode::Subnet, "192.168.1.1", "255.192.128.0", SearchInputCheck::InvalidMask},
    {SearchMode::Subnet, "192.168.1.1", "255.0.0.1", SearchInputCheck::InvalidMask},
    // The subnet address only needs to parse; the full range is refused only as a range.
    {SearchMode::Subnet, "0.0.0.0", "0.0.0.0", SearchInputCheck::Accepted},
    // Ranges.
    {SearchMode::Range, "10.0.0.5", "10.0.0.5", SearchInputCheck::RangeOrder},
    {SearchMode::Range, "10.0.0.9", "10.0.0.1", SearchInputCheck::RangeOrder},
    {SearchMode::Range, "9.255.255.255", "10.0.0.0", SearchInputCheck::Accepted},
    {SearchMode::Range, "200.0.0.0", "10.0.0.0", SearchInputCheck::RangeOrder},
    {SearchMode::Range, "0.0.0.0", "255.255.255.255", SearchInputCheck::FullRange},
    {SearchMode::Range, "0.0.0.0", "255.255.255.254", SearchInputCheck::Accepted},
    {SearchMode::Range, "0.0.0.1", "255.255.255.255", SearchInputCheck::Accepted},
};

TEST(CheckSearchInputs, ReportsTheFirstFailingCheck)
{
    for (const CheckCase& c : kCheckCases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << ModeIndex(c.mode) << " " << c.first << " / " << c.second);
        EXPECT_EQ(CheckSearchInputs(c.mode, c.first, c.second), c.expected);
    }
}

TEST(PaddedAddressKey, ZeroFillsEachOctetToThreeDigits)
{
    const unsigned char a[4] = {10, 0, 0, 5};
    const unsigned char b[4] = {255, 99, 100, 1};
    EXPECT_EQ(PaddedAddressKey(a), "010.000.000.005");
    EXPECT_EQ(PaddedAddressKey(b), "255.099.100.001");
}

TEST(PlainAddress, WritesTheAddressAsParsed)
{
    // The address is parsed and rewritten, so leading zeros go ("0200" becomes 200) and so does
    // anything after the fourth octet.
    EXPECT_EQ(PlainAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(PlainAddress("010.000.001.0200"), "10.0.1.200");
    EXPECT_EQ(PlainAddress("10.0.0.9x"), "10.0.0.9");
}

TEST(ToNarrowText, KeepsTheLowEightBitsAndEndsWithNul)
{
    // Each wide character keeps only its low byte: U+0131 becomes 0x31 and U+20AC becomes 0xAC.
    // memcmp also covers the terminating NUL. An empty text still yields a one-byte buffer holding
    // NUL.
    const wxString wide = wxString("10.0.") + wxUniChar(0x0131) + wxUniChar(0x20AC) + "9";
    const NarrowText narrow = ToNarrowText(wide);
    const char expected[] = {'1', '0', '.', '0', '.', '\x31', '\xAC', '9', '\0'};
    EXPECT_EQ(std::memcmp(narrow.get(), expected, sizeof expected), 0);
    EXPECT_EQ(ToNarrowText("")[0], '\0');
}

struct RangeCase
{
    SearchMode mode;
    const char* first;
    const char* second;
    const char* start; // null: no range
    const char* end;
};

TEST(SearchRangeForMode, GivesTheTextsHandedToTheLibrary)
{
    // Subnet mode hands over the computed network and broadcast texts. Range mode hands over the
    // typed texts unchanged, leading zeros included. Auto mode, or a range with either text empty,
    // gives a pair of nulls.
    const RangeCase cases[] = {
        {SearchMode::Auto, "10.0.0.1", "10.0.0.9", nullptr, nullptr},
        {SearchMode::Subnet, "192.168.001.077", "255.255.255.000", "192.168.1.0", "192.168.1.255"},
        {SearchMode::Range, "010.0.0.1", "10.0.0.09", "010.0.0.1", "10.0.0.09"},
        {SearchMode::Range, "10.0.0.1", "", nullptr, nullptr},
        {SearchMode::Range, "", "10.0.0.1", nullptr, nullptr},
    };
    for (const RangeCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << ModeIndex(c.mode) << " " << c.first << " / " << c.second);
        const SearchRangeTexts range = SearchRangeForMode(c.mode, c.first, c.second);
        if (!c.start)
        {
            EXPECT_EQ(range.start, nullptr);
            EXPECT_EQ(range.end, nullptr);
            continue;
        }
        ASSERT_NE(range.start, nullptr);
        ASSERT_NE(range.end, nullptr);
        EXPECT_STREQ(range.start.get(), c.start);
        EXPECT_STREQ(range.end.get(), c.end);
    }
}

class ValidateSearchInputsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Message boxes are shown over this visible frame. TearDown uses Destroy, the toolkit's
        // way to delete a top-level window, rather than delete.
        m_parent = new wxFrame(nullptr, wxID_ANY, "Search");
        m_parent->Show();
    }
    void TearDown() override { m_parent->Destroy(); }

    wxFrame* m_parent = nullptr;
};

TEST_F(ValidateSearchInputsTest, ShowsTheMessageOfTheRefusal)
{
    for (const CheckCase& c : kCheckCases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << ModeIndex(c.mode) << " " << c.first << " / " << c.second);
        if (c.expected == SearchInputCheck::Accepted)
        {
            // Any dialog here is caught by the harness as unexpected.
            EXPECT_TRUE(ValidateSearchInputs(m_parent, ModeIndex(c.mode), c.first, c.second));
            continue;
        }
        const SearchInputMessage text = MessageForCheck(c.expected);
        bool result = true;
        // wxTEST_DIALOG runs the call and answers the one expected message box. result starts
        // true, so a call that never ran fails EXPECT_FALSE.
        wxTEST_DIALOG(result = ValidateSearchInputs(m_parent, ModeIndex(c.mode), c.first, c.second),
                      ExpectMessage(text.message, text.title, wxICON_ERROR));
        EXPECT_FALSE(result);
    }
}

TEST(MessageForCheck, HasTheOperatorTexts)
{
    // Both range checks share the title "Invalid Range" and differ only in the message.
    const std::pair<SearchInputCheck, SearchInputMessage> cases[] = {
        {SearchInputCheck::InvalidAddresses, {"The IP Address(es) are invalid.", "Invalid IP Address(es)"}},
        {SearchInputCheck::InvalidMask, {"The Subnet Mask is invalid", "Invalid Subnet Mask"}},
        {SearchInputCheck::RangeOrder,
         {"The \"From\" address must preceed the \"To\" address.", "Invalid Range"}},
        {SearchInputCheck::FullRange,
         {"Searching the full range of IP address is not advisable.", "Invalid Range"}},
    };
    for (const auto& [check, text] : cases)
    {
        EXPECT_STREQ(MessageForCheck(check).message, text.message);
        EXPECT_STREQ(MessageForCheck(check).title, text.title);
    }
}

} // namespace
