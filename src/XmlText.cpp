/*
 * Turns a wxXmlDocument into bytes. A UTF-8 document without a DOCTYPE is walked directly: XmlText
 * writes the declaration, and AppendNode and AppendElement recurse over the nodes, appending to
 * one shared std::string and encoding each character with AppendUtf8. Any other document goes
 * through wxXmlDocument::Save into a memory stream, but only after every string has been checked
 * against the declared encoding. ForEachCharacter joins surrogate pairs first, so the encoder and
 * IsXmlText both see whole code points.
 */
#include "XmlText.h"

#include <wx/mstream.h>
#include <wx/strconv.h>

namespace
{

constexpr int INDENT_STEP = 1;

// Calls visit with each character of text. wxString holds UTF-16 where
// wchar_t has 16 bits (Windows): a character beyond U+FFFF is then a pair of
// surrogates, joined here; a lone surrogate is passed on as it is.
template <typename Visit>
void ForEachCharacter(const wxString& text, Visit&& visit)
{
    constexpr bool UTF16 = sizeof(wchar_t) == 2;
    wxUint32 high = 0; // a high surrogate waiting for its other half
    for (const wxUniChar unit : text)
    {
        const wxUint32 c = unit.GetValue();
        if (high != 0 && c >= 0xDC00 && c <= 0xDFFF)
        {
            // For example, 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            visit(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
            high = 0;
            continue;
        }
        // A high surrogate without its low half is passed on alone, and c is then handled as a new
        // unit, possibly another high surrogate.
        if (high != 0)
            visit(high);
        // Where wchar_t has 32 bits, UTF16 is false, so high stays 0 and every unit is visited at
        // once.
        high = UTF16 && c >= 0xD800 && c <= 0xDBFF ? c : 0;
        if (high == 0)
            visit(c);
    }
    // A high surrogate at the very end of the text has no unit after it to flush it.
    if (high != 0)
        visit(high);
}

// The number of bytes follows from the code point's range: 0xE9 is below 0x800 and gives 0xC3
// 0xA9. A lone surrogate is below 0x10000 and takes three bytes.
void AppendUtf8(std::string& out, wxUint32 c)
{
    if (c < 0x80)
    {
        out.push_back(static_cast<char>(c));
    }
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void Append(std::string& out, const wxString& text)
{
    ForEachCharacter(text, [&out](wxUint32 c) { AppendUtf8(out, c); });
}

enum class Escape
{
    Text,
    Attribute
};

// The escapes of wxXmlDocument::Save: markup characters and carriage
// returns always, quotes, tabs and line breaks inside attribute values.
void AppendEscaped(std::string& out, const wxString& text, Escape mode)
{
    ForEachCharacter(text, [&out, mode](wxUint32 c) {
        switch (c)
        {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '\r': out += "&#xD;"; break;
        // In element text, quotes, tabs and line breaks stay literal.
        case '"': out += mode == Escape::Attribute ? "&quot;" : "\""; break;
        case '\t': out += mode == Escape::Attribute ? "&#x9;" : "\t"; break;
        case '\n': out += mode == Escape::Attribute ? "&#xA;" : "\n"; break;
        default: AppendUtf8(out, c);
        }
    });
}

// Each level adds INDENT_STEP spaces after the line break, so a node at depth 2 starts on a new
// line with two spaces.
void AppendIndentation(std::string& out, int indent)
{
    out += '\n';
    out.append(indent, ' ');
}

void AppendNode(std::string& out, const wxXmlNode* node, int indent);

void AppendElement(std::string& out, const wxXmlNode* node, int indent)
{
    out += '<';
    Append(out, node->GetName());
    for (const wxXmlAttribute* attribute = node->GetAttributes(); attribute;
         attribute = attribute->GetNext())
    {
        out += ' ';
        Append(out, attribute->GetName());
        out += "=\"";
        AppendEscaped(out, attribute->GetValue(), Escape::Attribute);
        out += '"';
    }
    // An element without children is written self-closing, even if it has attributes.
    if (!node->GetChildren())
    {
        out += "/>";
        return;
    }
    out += '>';
    const wxXmlNode* previous = nullptr;
    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
    {
        // Text children get no line break before them, so their content is written byte for byte
        // and mixed content stays unchanged.
        if (child->GetType() != wxXML_TEXT_NODE)
            AppendIndentation(out, indent + INDENT_STEP);
        AppendNode(out, child, indent + INDENT_STEP);
        previous = child;
    }
    // previous cannot be null here because the element has at least one child. When the last child
    // is text, the closing tag follows it on the same line.
    if (previous->GetType() != wxXML_TEXT_NODE)
        AppendIndentation(out, indent);
    out += "</";
    Append(out, node->GetName());
    out += '>';
}

void AppendNode(std::string& out, const wxXmlNode* node, int indent)
{
    switch (node->GetType())
    {
    case wxXML_CDATA_SECTION_NODE:
        out += "<![CDATA[";
        Append(out, node->GetContent());
        out += "]]>";
        break;
    case wxXML_ELEMENT_NODE:
        AppendElement(out, node, indent);
        break;
    case wxXML_TEXT_NODE:
        // A text node marked for no conversion is written raw, without escaping.
        if (node->GetNoConversion())
            Append(out, node->GetContent());
        else
            AppendEscaped(out, node->GetContent(), Escape::Text);
        break;
    case wxXML_PI_NODE:
        out += "<?";
        Append(out, node->GetName());
        out += ' ';
        Append(out, node->GetContent());
        out += "?>";
        break;
    case wxXML_COMMENT_NODE:
        out += "<!--";
        Append(out, node->GetContent());
        out += "-->";
        break;
    // Nodes of any other type write nothing.
    default:
        break;
    }
}

bool Encodable(const wxString& text, const wxMBConv& encoding)
{
    // Without an output buffer, FromWChar only measures the result; wxCONV_FAILED means some
    // character has no form in the encoding.
    return text.empty() || encoding.FromWChar(nullptr, 0, text.wc_str()) != wxCONV_FAILED;
}

// wx writes a character its encoding lacks as nothing at all, cutting off
// the rest of the text: such a document is refused instead.
bool Encodable(const wxXmlNode* node, const wxMBConv& encoding)
{
    // The check goes depth-first over names, content, attributes and then children, and stops at
    // the first string that fails.
    if (!Encodable(node->GetName(), encoding) || !Encodable(node->GetContent(), encoding))
        return false;
    for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext())
        if (!Encodable(a->GetName(), encoding) || !Encodable(a->GetValue(), encoding))
            return false;
    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
        if (!Encodable(child, encoding))
            return false;
    return true;
}

// wx's own output, for what the fast writer does not do: a DOCTYPE, and
// text in an encoding other than UTF-8.
std::string SavedByWx(const wxXmlDocument& document)
{
    // An encoding name that wx does not know fails IsOk, and the result is then empty.
    const wxCSConv encoding(document.GetFileEncoding());
    if (!encoding.IsOk() || !Encodable(document.GetDocumentNode(), encoding))
        return std::string();
    wxMemoryOutputStream stream;
    if (!document.Save(stream, INDENT_STEP))
        return std::string();
    // The stream's bytes are copied whole into a string of the same length.
    std::string out(stream.GetLength(), '\0');
    stream.CopyTo(out.data(), out.size());
    return out;
}

} // namespace

std::string XmlText(const wxXmlDocument& document)
{
    // The comparison is exact, so a document declaring "utf-8" in lower case is also written by
    // wx.
    if (document.GetDoctype().IsValid() || document.GetFileEncoding() != "UTF-8")
        return SavedByWx(document);
    std::string out;
    out.reserve(4096);
    out += "<?xml version=\"";
    Append(out, document.GetVersion());
    // The declaration always names UTF-8, since only such documents reach this point.
    out += "\" encoding=\"UTF-8\"?>\n";
    // Each top-level node, such as the root element or a comment, starts at depth 0 and is
    // followed by a line break.
    for (const wxXmlNode* node = document.GetDocumentNode()->GetChildren(); node;
         node = node->GetNext())
    {
        AppendNode(out, node, 0);
        out += '\n';
    }
    return out;
}

bool IsXmlText(const wxString& text)
{
    bool allowed = true;
    ForEachCharacter(text, [&allowed](wxUint32 c) {
        // Once one character fails, allowed stays false for the rest of the text. Lone surrogates
        // fall in the excluded range from 0xD800 to 0xDFFF.
        allowed = allowed && (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                              (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF));
    });
    return allowed;
}
