// The one decoder of the access library's texts on each system: UTF-8 on
// Linux whatever the locale, the system's code page on Windows.
#include "LibraryText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>

#ifdef _WIN32
#include "LibraryTextTestHelper.h"

#include <windows.h>
#endif

namespace
{

using Case = std::pair<std::string, std::wstring>;

#ifndef _WIN32

// The stand-in hands out UTF-8. A text that is not UTF-8 throughout is read
// whole, one character per byte: no byte lost, none merged with the next.
const Case POSIX_CASES[] = {
    {"", L""},
    {"Office Direct2", L"Office Direct2"},
    {"Kopierraum S\xC3\xBC\x64", L"Kopierraum S\u00FCd"},
    {"Halden Caf\xC3\xA9", L"Halden Caf\u00E9"},
    {"Proof \xE2\x80\x93 A3", L"Proof \u2013 A3"},
    {"\xE2\x82\xAC \xF0\x9F\x96\xA8", L"\u20AC \U0001F5A8"},
    // Single bytes of another encoding.
    {"Caf\xE9", L"Caf\u00E9"},
    {"\xE9", L"\u00E9"},
    {"Men\xFC \x80", L"Men\u00FC \u0080"},
    // Cut short, overlong, a surrogate, beyond U+10FFFF.
    {"Caf\xC3", L"Caf\u00C3"},
    {"\xC0\xAF", L"\u00C0\u00AF"},
    {"\xED\xA0\x80", L"\u00ED\u00A0\u0080"},
    {"\xF4\x90\x80\x80", L"\u00F4\u0090\u0080\u0080"},
    // Valid UTF-8 with an odd byte in it: the whole text one per byte.
    {"\xC3\xA9\xFF", L"\u00C3\u00A9\u00FF"},
    {"S\xC3\xBC\x64 \x92 Nord", L"S\u00C3\u00BCd \u0092 Nord"},
    // Control bytes and a NUL inside are characters like any other.
    {std::string("A\0B\x1B\x7F", 5), std::wstring(L"A\0B\x1B\x7F", 5)},
};

TEST(LibraryTextTest, PosixDecodesUtf8AndKeepsOtherBytesOnePerCharacter)
{
    for (const auto& [text, decoded] : POSIX_CASES)
        EXPECT_EQ(DecodeLibraryText(text), decoded) << testing::PrintToString(text);
}

// Under the C locale (cron, systemd units, ssh without a locale) the text is
// still the library's UTF-8.
TEST(LibraryTextTest, PosixIgnoresTheLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"})
    {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        for (const auto& [text, decoded] : POSIX_CASES)
            EXPECT_EQ(DecodeLibraryText(text), decoded) << locale << " " << testing::PrintToString(text);
    }
    std::setlocale(LC_ALL, previous.c_str());
}

#else

struct CodePageCase
{
    unsigned int codePage;
    std::string text;
    std::wstring decoded;
};

// The maker's library hands out the system's code page: the same bytes are
// other characters under another setting.
const CodePageCase WINDOWS_CASES[] = {
    {1252, "", L""},
    {1252, "Office Direct2", L"Office Direct2"},
    // 0x80-0x9F are characters in Windows-1252, not C1 controls.
    {1252, "Proof \x96 A3", L"Proof \u2013 A3"},
    {1252, "Men\xFC \x80", L"Men\u00FC \u20AC"},
    {1252, "Don\x92t", L"Don\u2019t"},
    {1252, "Wait\x85", L"Wait\u2026"},
    {1252, "Brand\x99", L"Brand\u2122"},
    // A byte the code page leaves undefined is kept as the control of its value.
    {1252, "Odd\x81", L"Odd\u0081"},
    {1252, std::string("A\0B\x1B", 4), std::wstring(L"A\0B\x1B", 4)},
    // UTF-8 bytes are not UTF-8 here.
    {1252, "Caf\xC3\xA9", L"Caf\u00C3\u00A9"},
    {1250, "\xA3\xF3\x64\x9F", L"\u0141\u00F3d\u017A"},
    {1251, "\xCF\xE5\xF7\xE0\xF2\xFC \x88", L"\u041F\u0435\u0447\u0430\u0442\u044C \u20AC"},
    {932, "\x88\xF3\x8D\xFC", L"\u5370\u5237"},
    {932, "Don\x81\x66t", L"Don\u2019t"},
    // Where the system's code page is UTF-8.
    {65001, "Caf\xC3\xA9 \xF0\x9F\x96\xA8", L"Caf\u00E9 \U0001F5A8"},
};

TEST(LibraryTextTest, WindowsDecodesTheCodePage)
{
    for (const CodePageCase& c : WINDOWS_CASES)
        EXPECT_EQ(DecodeInCodePage(c.text, c.codePage), c.decoded)
            << c.codePage << " " << testing::PrintToString(c.text);
}

TEST(LibraryTextTest, WindowsDecodesInTheSystemsCodePage)
{
    for (const CodePageCase& c : WINDOWS_CASES)
        EXPECT_EQ(DecodeLibraryText(c.text), DecodeInCodePage(c.text, GetACP())) << testing::PrintToString(c.text);
}

#endif

} // namespace
