#include "LibraryText.h"
#include "LibraryTextTestHelper.h"

#include <windows.h>

std::wstring DecodeInCodePage(const std::string& text, unsigned int codePage)
{
    // MultiByteToWideChar fails on an empty text.
    if (text.empty())
        return std::wstring();
    // Bytes that the code page does not define are not refused: each becomes
    // the code page's stand-in for them, so that every name stays listed.
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), wideLength);
    return wide;
}

std::wstring DecodeLibraryText(const std::string& text)
{
    return DecodeInCodePage(text, CP_ACP);
}
