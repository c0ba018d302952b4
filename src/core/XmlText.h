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

// The text of a document whose root element's attributes change between
// writes (tickets made from one master): everything around those
// attributes is serialised once, at construction, and Text() adds the
// attributes as they are then. Text() is XmlText of the document as it is
// at that moment, provided nothing but the root's attributes changed.
class XmlTextWithChangingRoot
{
public:
    explicit XmlTextWithChangingRoot(const wxXmlDocument& document);
    std::string Text() const;

private:
    const wxXmlDocument& m_document;
    bool m_split; // false: wx writes the document, whole, each time
    std::string m_before;
    std::string m_after;
};

// True when every character of text is one that XML 1.0 documents may hold;
// any other (most control characters, U+FFFE, U+FFFF) makes the written
// document unreadable, escaped or not.
bool IsXmlText(const wxString& text);
