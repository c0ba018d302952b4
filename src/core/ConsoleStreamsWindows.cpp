// The standard streams on Windows: wide text for a console, bytes when redirected.
#include "ConsoleStreams.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

namespace
{

// A Windows console: the command line's UTF-8 text goes to it as wide
// text, whole characters at a time, whenever the stream is flushed.
class ConsoleBuffer : public std::streambuf
{
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {}

    bool IsConsole() const
    {
        DWORD mode = 0;
        return m_console != nullptr && m_console != INVALID_HANDLE_VALUE &&
               GetConsoleMode(m_console, &mode);
    }

protected:
    int_type overflow(int_type byte) override
    {
        if (!traits_type::eq_int_type(byte, traits_type::eof()))
            m_pending.push_back(traits_type::to_char_type(byte));
        return traits_type::not_eof(byte);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        m_pending.append(text, static_cast<std::size_t>(count));
        return count;
    }

    int sync() override
    {
        const std::size_t whole = WholeCharacters(m_pending);
        if (whole == 0)
            return 0;
        const int length = static_cast<int>(whole);
        std::wstring wide(static_cast<std::size_t>(
                              MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), length, nullptr, 0)),
                          L'\0');
        MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), length, wide.data(),
                            static_cast<int>(wide.size()));
        m_pending.erase(0, whole);
        for (std::size_t written = 0; written < wide.size();)
        {
            DWORD now = 0;
            if (!WriteConsoleW(m_console, wide.data() + written,
                               static_cast<DWORD>(wide.size() - written), &now, nullptr) ||
                now == 0)
                return -1;
            written += now;
        }
        return 0;
    }

private:
    // The length of text without a UTF-8 sequence cut short at its end,
    // whose other bytes come with a later write.
    static std::size_t WholeCharacters(const std::string& text)
    {
        std::size_t lead = text.size();
        while (lead > 0 && text.size() - lead < 3 &&
               (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead == 0)
            return text.size();
        const auto first = static_cast<unsigned char>(text[lead - 1]);
        const std::size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        return text.size() - (lead - 1) < needed ? lead - 1 : text.size();
    }

    HANDLE m_console;
    std::string m_pending;
};

// Redirected output gets the command line's bytes as they are, on Windows
// as on Linux: text mode would turn each line end into CR LF, and the CR LF
// that CSV ends its records with, or a worker's already converted output,
// into CR CR LF.
bool RedirectedAsBytes(FILE* stream)
{
    return _setmode(_fileno(stream), _O_BINARY) != -1;
}

// The stream of a standard handle when it is a console, flushed after
// every output operation like std::cerr.
struct ConsoleStream
{
    explicit ConsoleStream(DWORD which) : buffer(GetStdHandle(which)), stream(&buffer)
    {
        stream.setf(std::ios::unitbuf);
    }

    ConsoleBuffer buffer;
    std::ostream stream;
};

bool IsTerminal(FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

} // namespace

namespace Platform
{

bool StandardErrorIsTerminal()
{
    return IsTerminal(stderr);
}

bool StandardOutputIsTerminal()
{
    return IsTerminal(stdout);
}

std::ostream& StandardOutput()
{
    static ConsoleStream console(STD_OUTPUT_HANDLE);
    static const bool binary = RedirectedAsBytes(stdout);
    static_cast<void>(binary);
    return console.buffer.IsConsole() ? console.stream : std::cout;
}

std::ostream& StandardError()
{
    static ConsoleStream console(STD_ERROR_HANDLE);
    static const bool binary = RedirectedAsBytes(stderr);
    static_cast<void>(binary);
    return console.buffer.IsConsole() ? console.stream : std::cerr;
}

} // namespace Platform
