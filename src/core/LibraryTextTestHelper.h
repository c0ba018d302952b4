// For tests only: the Windows decoder of the library's texts with a code
// page given, so that the code pages of other systems' settings (1250, 1251,
// 932 …) are tried whatever the system's own. Defined on Windows alone.
#pragma once

#include <string>

std::wstring DecodeInCodePage(const std::string& text, unsigned int codePage);
