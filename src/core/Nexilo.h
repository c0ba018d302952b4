// The program's session with one print server through the Nexilo access
// library: connecting, the connection's state, and the names of the
// server's virtual printers and public presets. All state is process-wide
// and shared by every instance; only the GUI thread uses it.
#pragma once

#include "nexilo10.h"
#include "nexilo_zelm.h"

#include <cstdint>
#include <string>
#include <vector>

// A text from the library as the program's: decoded by the system's one
// decoder of the library's texts (DecodeLibraryText), each call logged.
std::wstring StringToWString(const std::string& narrow);

class Nexilo
{
public:
    NexiloHandle GetServerHandle();

    // Connects to server (IP address or host name) with the password of the
    // configuration, after shutting down an earlier connection.
    bool ConnectToCalvex(std::string server);

    // True once the server has reported "UTF8_VERSION" 2 or higher.
    bool GetCalvexUTF8Capable();

    bool IsConnectionValid();
    void Disconnect();

    // Connects to server and appends the names of its logical printers,
    // hidden ones included, except those that end in " Hold", " Print" or
    // " Direct" after their first blank. False only when no connection was
    // made; the connection stays open for GetPresetNames.
    bool GetVirtualPrinterNames(std::vector<std::wstring>& names, std::wstring server);

    // Appends the names of the public presets over the open connection.
    bool GetPresetNames(std::vector<std::wstring>& names);

    // The library's code for the last printer listing's failure (opening its
    // session, showing hidden printers or listing them); 0 when it worked.
    // A listing that fails still lets GetVirtualPrinterNames return true.
    int32_t GetPrinterListingError();
    // The code for the last preset listing's failure, or for the earlier
    // failure that made it skip the listing; 0 when the presets were listed.
    int32_t GetPresetListingError();

    // The value of the first entry of set whose key is key (case-sensitive);
    // empty when set is null, the key is absent or the value is missing.
    std::string GetAttributeValue(const NexiloAttributes* set, const char* key);

private:
    friend struct NexiloTestAccess;

    // The steps of the two listings after their session is open.
    void ListLogicalPrinters(std::vector<std::wstring>& names);
    // Appends the filtered names of the listing and releases it.
    void TakeLogicalPrinterNames(std::vector<std::wstring>& names);
    bool ListPresets(NexiloResmanSession& session, std::vector<std::wstring>& names);

    static NexiloHandle m_pServerHandle;
    // Result of the latest recorded library call; the listings test it
    // between steps, so it links one operation to the next.
    static int32_t m_lastErrorCode;
    static int32_t m_printerListingError;
    static int32_t m_presetListingError;
    static int32_t m_utf8Version;
    static bool m_bUtf8Capable;

    static NexiloLpSession m_logicalPrinterSession;
    // Valid only during one GetVirtualPrinterNames.
    static NexiloAttributes** m_pLogicalPrinterAttributes;
    static char** m_pLogicalPrinterNames;
    static int32_t m_logicalPrinterCount;
};
