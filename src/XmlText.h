// Serialises an XML document to UTF-8 text exactly as wxXmlDocument::Save
// does with an indentation step of 1, without its per-string character set
// conversion, which made writing many small tickets slow.
#pragma once

#include <wx/xml/xml.h>

#include <string>

std::string XmlText(const wxXmlDocument& document);

// True when every character of text is one that XML 1.0 documents may hold;
// any other (most control characters, U+FFFE, U+FFFF) makes the written
// document unreadable, escaped or not.
bool IsXmlText(const wxString& text);
