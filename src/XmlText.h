// Serialises an XML document to the bytes wxXmlDocument::Save writes with
// an indentation step of 1. UTF-8 documents without a DOCTYPE, the usual
// case, skip wx's per-string character set conversion, which made writing
// many small tickets slow; the others are handed to wx. Empty when the
// document cannot be written whole: a character that its declared encoding
// lacks, which wx would silently drop together with the rest of its text.
#pragma once

#include <wx/xml/xml.h>

#include <string>

std::string XmlText(const wxXmlDocument& document);

// True when every character of text is one that XML 1.0 documents may hold;
// any other (most control characters, U+FFFE, U+FFFF) makes the written
// document unreadable, escaped or not.
bool IsXmlText(const wxString& text);
