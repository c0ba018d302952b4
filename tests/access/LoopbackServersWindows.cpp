// The Windows build cannot start calvex-sim, a Linux program: the loopback
// suite runs under Wine against one started natively, whose addresses its
// caller gives (ctest's fixture, loopback_servers.py). It hands out texts in the system's
// code page.
#include "LoopbackServers.h"

#include <winsock2.h>

const int CONNECTION_REFUSED = WSAECONNREFUSED;

unsigned SystemCodePage()
{
    return GetACP();
}

std::string InSystemCodePage(const std::string& utf8)
{
    const int length = static_cast<int>(utf8.size());
    std::wstring wide(utf8.size(), L'\0');
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), length);
    const UINT codePage = SystemCodePage();
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    // No code page takes more than four bytes for one UTF-16 unit.
    std::string narrow(4 * utf8.size(), '\0');
    const int narrowLength = WideCharToMultiByte(codePage, flags, wide.data(), wideLength, narrow.data(),
                                                 static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(narrowLength));
    return narrow;
}

std::optional<LoopbackAddresses> StartLoopbackServers(std::string& error)
{
    error = "no servers given: set ORVANE_LOOPBACK_ADDRESSES to a file whose first line holds the "
            "addresses of the servers of tests/access/loopback-servers.json (separated by commas, in its "
            "order) and whose second a loopback address where nothing listens (tests/access/loopback_servers.py "
            "writes it)";
    return std::nullopt;
}

// Nothing was started.
void StopLoopbackServers()
{
}
