// How the texts that the access library hands out (the names of printers,
// presets and found servers, attribute values) become the program's texts.
// One decoder per system, in LibraryTextPosix.cpp or LibraryTextWindows.cpp;
// the listings, the search and the command line all decode through it.
#pragma once

#include <string>

// On Windows the library hands out its texts in the system's code page
// (CP_ACP), as the maker's library does. Elsewhere it hands out UTF-8, the
// stand-in's contract, whatever the locale; a text that is not UTF-8
// throughout keeps one character per byte (U+0000 to U+00FF), so that no
// byte is lost and the text is read in one encoding.
std::wstring DecodeLibraryText(const std::string& text);
