/*
 * Writes a wxXmlDocument as UTF-8 bytes by walking its nodes directly, with the escapes and
 * one-space-per-level layout of wxXmlDocument::Save. Append is the busy path: it copies runs of
 * unescaped ASCII in bulk and passes the rest, with surrogate pairs joined, through escaping and
 * UTF-8 encoding. XmlTextWithChangingRoot writes everything except the root's attributes once,
 * into m_before and m_after, and Text() then puts the current attributes between them. Documents
 * with a DOCTYPE or a non-UTF-8 encoding go to SavedByWx. SavedByWx returns empty text when any
 * name, content or attribute cannot be encoded.
 */
#include "XmlText.h"

#include <wx/mstream.h>
#include <wx/strconv.h>

namespace
{

// Spaces per nesting level, given to wx's Save too, so that both writers indent alike.
constexpr int INDENT_STEP = 1;

// Calls visit with each character of text. wxString holds UTF-16 where
// wchar_t has 16 bits (Windows): a character beyond U+FFFF is then a pair of
// surrogates, joined here; a lone surrogate is passed on as it is.
template <typename Visit>
void ForEachCharacter(const wchar_t* text, size_t length, Visit&& visit)
{
    constexpr bool UTF16 = sizeof(wchar_t) == 2;
    wxUint32 high = 0; // a high surrogate waiting for its other half
    for (size_t i = 0; i < length; ++i)
    {
        const auto c = static_cast<wxUint32>(text[i]);
        if (high != 0 && c >= 0xDC00 && c <= 0xDFFF)
        {
            // Joins a pair, for example 0xD83D then 0xDE00: 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            visit(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
            high = 0;
            continue;
        }
        // A high surrogate not followed by a low one is passed on alone, before the current unit
        // is handled.
        if (high != 0)
            visit(high);
        // A high surrogate waits for its partner only where wchar_t has 16 bits; with 32-bit
        // wchar_t each unit is already a whole character.
        high = UTF16 && c >= 0xD800 && c <= 0xDBFF ? c : 0;
        if (high == 0)
            visit(c);
    }
    // A high surrogate at the very end has no partner and is passed on alone.
    if (high != 0)
        visit(high);
}

template <typename Visit>
void ForEachCharacter(const wxString& text, Visit&& visit)
{
    ForEachCharacter(text.wc_str(), text.length(), visit);
}

// Encodes one code point in one to four bytes; for example U+00E9 gives 0xC3 0xA9, that is 0xC0|3
// and 0x80|0x29.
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

// None writes text as it stands (names, CDATA, comments, unconverted text); Text and Attribute
// choose the escape sets of NeedsEscape.
enum class Escape
{
    None,
    Text,
    Attribute
};

bool NeedsEscape(wchar_t c, Escape mode)
{
    switch (mode)
    {
    case Escape::None: return false;
    case Escape::Text: return c == '<' || c == '>' || c == '&' || c == '\r';
    case Escape::Attribute:
        return c == '<' || c == '>' || c == '&' || c == '\r' || c == '"' || c == '\t' || c == '\n';
    }
    return false;
}

// Characters that Append may copy byte for byte: ASCII that the mode leaves unescaped.
bool IsPlainAscii(wchar_t c, Escape mode)
{
    return static_cast<wxUint32>(c) < 0x80 && !NeedsEscape(c, mode);
}

// The escapes of wxXmlDocument::Save: markup characters and carriage
// returns always, quotes, tabs and line breaks inside attribute values.
void AppendEscapedCharacter(std::string& out, wxUint32 c, Escape mode)
{
    // Non-ASCII code points and characters that need no escape switch on 0, fall to default and
    // are written as UTF-8.
    switch (c < 0x80 && NeedsEscape(static_cast<wchar_t>(c), mode) ? c : 0)
    {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '\r': out += "&#xD;"; break;
    case '"': out += "&quot;"; break;
    case '\t': out += "&#x9;"; break;
    case '\n': out += "&#xA;"; break;
    default: AppendUtf8(out, c);
    }
}

// Appends text as UTF-8 with the escapes of mode. Runs of ASCII that need
// no escape, nearly all of a ticket, are copied as they are.
void Append(std::string& out, const wxString& text, Escape mode = Escape::None)
{
    const wchar_t* characters = text.wc_str();
    const size_t length = text.length();
    size_t start = 0;
    while (start < length)
    {
        size_t end = start;
        while (end < length && IsPlainAscii(characters[end], mode))
            ++end;
        const size_t at = out.size();
        // The run is sized once and filled by index, rather than appended one character at a time.
        out.resize(at + (end - start));
        for (size_t i = start; i < end; ++i)
            out[at + (i - start)] = static_cast<char>(characters[i]);
        if (end == length)
            break;
        // The rest up to the next plain ASCII character, one by one.
        size_t next = end + 1;
        // Starting at end + 1 keeps a high surrogate and its low half in the same slow run, since
        // neither is plain ASCII.
        while (next < length && !IsPlainAscii(characters[next], mode))
            ++next;
        ForEachCharacter(characters + end, next - end,
                         [&out, mode](wxUint32 c) { AppendEscapedCharacter(out, c, mode); });
        start = next;
    }
}

void AppendIndentation(std::string& out, int indent)
{
    out += '\n';
    out.append(indent, ' ');
}

void AppendNode(std::string& out, const wxXmlNode* node, int indent);

void AppendAttributes(std::string& out, const wxXmlNode* node)
{
    for (const wxXmlAttribute* attribute = node->GetAttributes(); attribute;
         attribute = attribute->GetNext())
    {
        out += ' ';
        Append(out, attribute->GetName());
        out += "=\"";
        Append(out, attribute->GetValue(), Escape::Attribute);
        out += '"';
    }
}

// The element's text from the end of its attributes on.
void AppendElementAfterAttributes(std::string& out, const wxXmlNode* node, int indent)
{
    // An element without children is closed at once, as in <a/>.
    if (!node->GetChildren())
    {
        out += "/>";
        return;
    }
    out += '>';
    const wxXmlNode* previous = nullptr;
    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
    {
        // Text children continue the current line, so no whitespace is added to mixed content;
        // every other child starts a new, deeper line.
        if (child->GetType() != wxXML_TEXT_NODE)
            AppendIndentation(out, indent + INDENT_STEP);
        AppendNode(out, child, indent + INDENT_STEP);
        previous = child;
    }
    // previous is the last child and is never null here. The closing tag gets its own line unless
    // the element ends in text: <a><b/></a> at indent 0 becomes "<a>\n <b/>\n</a>".
    if (previous->GetType() != wxXML_TEXT_NODE)
        AppendIndentation(out, indent);
    out += "</";
    Append(out, node->GetName());
    out += '>';
}

void AppendElement(std::string& out, const wxXmlNode* node, int indent)
{
    out += '<';
    Append(out, node->GetName());
    AppendAttributes(out, node);
    AppendElementAfterAttributes(out, node, indent);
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
        // Text marked as needing no conversion is written without escapes.
        if (node->GetNoConversion())
            Append(out, node->GetContent());
        else
            Append(out, node->GetContent(), Escape::Text);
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
    // Any other node type writes nothing.
    default:
        break;
    }
}

bool Encodable(const wxString& text, const wxMBConv& encoding)
{
    // FromWChar with no buffer only measures the result; wxCONV_FAILED means that some character
    // has no form in the encoding.
    return text.empty() || encoding.FromWChar(nullptr, 0, text.wc_str()) != wxCONV_FAILED;
}

// wx writes a character its encoding lacks as nothing at all, cutting off
// the rest of the text: such a document is refused instead.
bool Encodable(const wxXmlNode* node, const wxMBConv& encoding)
{
    if (!Encodable(node->GetName(), encoding) || !Encodable(node->GetContent(), encoding))
        return false;
    for (const wxXmlAttribute* a = node->GetAttributes(); a; a = a->GetNext())
        if (!Encodable(a->GetName(), encoding) || !Encodable(a->GetValue(), encoding))
            return false;
    // Recurses into every child, so the whole tree is checked before anything is written.
    for (const wxXmlNode* child = node->GetChildren(); child; child = child->GetNext())
        if (!Encodable(child, encoding))
            return false;
    return true;
}

// wx's own output, for what the fast writer does not do: a DOCTYPE, and
// text in an encoding other than UTF-8.
std::string SavedByWx(const wxXmlDocument& document)
{
    // The encoding the document names; one that wx cannot set up also gives empty text.
    const wxCSConv encoding(document.GetFileEncoding());
    if (!encoding.IsOk() || !Encodable(document.GetDocumentNode(), encoding))
        return std::string();
    wxMemoryOutputStream stream;
    if (!document.Save(stream, INDENT_STEP))
        return std::string();
    std::string out(stream.GetLength(), '\0');
    stream.CopyTo(out.data(), out.size());
    return out;
}

} // namespace

XmlTextWithChangingRoot::XmlTextWithChangingRoot(const wxXmlDocument& document)
    : m_document(document),
      m_split(!document.GetDoctype().IsValid() && document.GetFileEncoding() == "UTF-8")
{
    if (!m_split)
        return;
    // out moves from m_before to m_after at the root, so top-level comments and processing
    // instructions keep their place on either side of it.
    std::string* out = &m_before;
    out->reserve(256);
    *out += "<?xml version=\"";
    Append(*out, document.GetVersion());
    *out += "\" encoding=\"UTF-8\"?>\n";
    for (const wxXmlNode* node = document.GetDocumentNode()->GetChildren(); node;
         node = node->GetNext())
    {
        // The root is written only up to its name; its attributes are left for Text().
        if (node == document.GetRoot())
        {
            *out += '<';
            Append(*out, node->GetName());
            out = &m_after;
            out->reserve(4096);
            AppendElementAfterAttributes(*out, node, 0);
        }
        else
        {
            AppendNode(*out, node, 0);
        }
        *out += '\n';
    }
}

std::string XmlTextWithChangingRoot::Text() const
{
    if (!m_split)
        return SavedByWx(m_document);
    std::string out;
    out.reserve(m_before.size() + 256 + m_after.size());
    out += m_before;
    // The attributes are read at this call, from the root as it stands now; a document without a
    // root adds nothing between the two parts.
    if (const wxXmlNode* root = m_document.GetRoot())
        AppendAttributes(out, root);
    out += m_after;
    return out;
}

std::string XmlText(const wxXmlDocument& document)
{
    // Builds both parts and joins them at once; keeping the object pays off only when Text() is
    // called again and again.
    return XmlTextWithChangingRoot(document).Text();
}

bool IsXmlText(const wxString& text)
{
    // Each character, with surrogate pairs joined, must lie in one of XML 1.0's Char ranges. A
    // lone surrogate lies outside all of them, so it fails.
    bool allowed = true;
    ForEachCharacter(text, [&allowed](wxUint32 c) {
        allowed = allowed && (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                              (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF));
    });
    return allowed;
}
