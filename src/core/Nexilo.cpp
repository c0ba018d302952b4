/*
 * Holds the program's one process-wide connection to a print server and lists that server's
 * virtual printers and public presets through the Nexilo library. ConnectToCalvex fills the shared
 * handle. GetVirtualPrinterNames connects, runs ListLogicalPrinters and TakeLogicalPrinterNames
 * inside a logical-printer session, then closes that session but keeps the connection.
 * GetPresetNames reuses the handle through a resource-manager session. m_lastErrorCode carries
 * each library call's result to the next step, so a failure in one step makes the following steps
 * skip. Every array the library returns is released here, entry by entry, with nexilo_free.
 */
#include "Nexilo.h"

#include "LibraryText.h"
#include "ParseXML.h"
#include "log.h"

#include <wx/crt.h>

#include <climits>
#include <cstdlib>
#include <cstring>

// Null means not connected; ConnectToCalvex fills it and Disconnect clears it.
NexiloHandle Nexilo::m_pServerHandle = nullptr;
// GetPresetNames tests this before doing anything, so the code left by the last printer-session
// close decides whether presets are listed.
int32_t Nexilo::m_lastErrorCode = NEXILO_RESULT_OK;
int32_t Nexilo::m_printerListingError = NEXILO_RESULT_OK;
int32_t Nexilo::m_presetListingError = NEXILO_RESULT_OK;
int32_t Nexilo::m_utf8Version = 0;
bool Nexilo::m_bUtf8Capable = false;
NexiloLpSession Nexilo::m_logicalPrinterSession = nullptr;
// Borrowed from the library during one listing; TakeLogicalPrinterNames frees them and resets all
// three.
NexiloAttributes** Nexilo::m_pLogicalPrinterAttributes = nullptr;
char** Nexilo::m_pLogicalPrinterNames = nullptr;
int32_t Nexilo::m_logicalPrinterCount = 0;

namespace
{

const char* const LOG_SOURCE = "src/Nexilo";

// A text from the library, or nothing for a null pointer.
std::string TextOf(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

// The number in text as atoi reads it, limited to the 32-bit range; text
// that is not a number counts as 0.
int32_t NumberOf(const char* text)
{
    // A null text gives 0, the same as text with no digits.
    if (text == nullptr)
        return 0;
    // strtol skips leading blanks and stops at the first non-digit: "2a" gives 2, "abc" gives 0.
    // The clamps below matter where long is 64 bits: "5000000000" gives INT32_MAX.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Virtual printers whose name continues after its first blank with exactly
// one of these words are the server's queue variants and get no ticket.
bool KeepVirtualPrinterName(const std::wstring& name)
{
    // The rest keeps its blank: "Queue Hold" leaves " Hold" and is dropped, "Queue Hold B" leaves
    // " Hold B" and is kept, and "Main" has no blank and is kept.
    const std::size_t blank = name.find(L' ');
    if (blank == std::wstring::npos)
        return true;
    const std::wstring rest = name.substr(blank);
    return rest != L" Hold" && rest != L" Print" && rest != L" Direct";
}

// The server text for the library: the low 8 bits of each character.
std::string NarrowServerText(const std::wstring& server)
{
    // Characters above 0xFF lose their high bits. For example, U+0141 becomes 0x41, 'A'.
    std::string narrow(server.size(), '\0');
    for (std::size_t i = 0; i < server.size(); ++i)
        narrow[i] = static_cast<char>(static_cast<unsigned char>(server[i] & 0xFF));
    return narrow;
}

// Releases a text or an array when present.
void ReleaseBlock(void* block)
{
    if (block != nullptr)
        nexilo_free(block);
}

// Releases one entry of a listing, whichever halves are present.
void ReleaseEntry(NexiloAttributes* set, char* name)
{
    if (set != nullptr)
        freeNexiloAttributes(set);
    ReleaseBlock(name);
}

} // namespace

std::wstring StringToWString(const std::string& narrow)
{
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "Start StringToWString");
    std::wstring wide = DecodeLibraryText(narrow);
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "End StringToWString");
    return wide;
}

NexiloHandle Nexilo::GetServerHandle()
{
    return m_pServerHandle;
}

bool Nexilo::ConnectToCalvex(std::string server)
{
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "Start Nexilo::ConnectToCalvex");
    // A new connection replaces the old one; an unclosed session would stay
    // open on the server until the program ends.
    if (m_pServerHandle != nullptr)
        Disconnect();

    const std::string password = ParseXML::GetServerPassword();
    // Without a password every login fails; the operator must learn why.
    if (password.empty())
        WriteLog(LOG_SOURCE, __LINE__, LOG_ERR, "No server password is configured in \"%s\".",
                 ParseXML::GetConfigurationPath().utf8_string().c_str());

    // The new handle is written straight into the shared m_pServerHandle. Only NEXILO_RESULT_OK
    // counts as connected.
    m_lastErrorCode = ZELM_connect3(server.c_str(), "admin", "JDF_client", password.c_str(), 0, -1,
                                    -1, -1, 1, 0, &m_pServerHandle, nullptr);
    const bool connected = m_lastErrorCode == NEXILO_RESULT_OK;
    if (!connected)
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "ConnectToCalvex failed with error %d",
                 m_lastErrorCode);
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "End Nexilo::ConnectToCalvex");
    return connected;
}

bool Nexilo::GetCalvexUTF8Capable()
{
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "Start Nexilo::GetCalvexUTF8Capable");
    bool capable = false;
    char** names = nullptr;
    char** values = nullptr;
    int32_t count = 0;
    m_lastErrorCode = FEAT_getFeatureList(&m_pServerHandle, &names, &values, &count, nullptr);
    // Returns early without touching m_bUtf8Capable, so a true from an earlier call stays.
    if (m_lastErrorCode != NEXILO_RESULT_OK)
        return false;

    // Stops at the first UTF8_VERSION of 2 or more. A lower version is still stored in
    // m_utf8Version and the search goes on; with "1" followed later by "3", the result is 3 and
    // true.
    for (int32_t i = 0; names != nullptr && values != nullptr && i < count; ++i)
    {
        if (names[i] == nullptr || wxStricmp(names[i], "UTF8_VERSION") != 0)
            continue;
        m_utf8Version = NumberOf(values[i]);
        if (m_utf8Version >= 2)
        {
            m_bUtf8Capable = true;
            capable = true;
            break;
        }
    }
    // Runs over all count entries even after the break, because every entry was allocated by the
    // library.
    for (int32_t i = 0; i < count; ++i)
    {
        ReleaseBlock(names ? names[i] : nullptr);
        ReleaseBlock(values ? values[i] : nullptr);
    }
    ReleaseBlock(names);
    ReleaseBlock(values);
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "End Nexilo::GetCalvexUTF8Capable");
    return capable;
}

bool Nexilo::IsConnectionValid()
{
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "Start Nexilo::IsConnectionValid");
    bool valid = false;
    // The checks run in order and stop at the first failure. From INIT_serverIsReady, only
    // NEXILO_RESULT_CONNECTION_FAILED marks the connection invalid; any other code counts as
    // valid.
    if (m_pServerHandle == nullptr)
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "IsConnectionValid::NULL == m_pServerHandle");
    else if (INIT_handleIsValid(m_pServerHandle, nullptr) != NEXILO_RESULT_OK)
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "IsConnectionValid::jobErr != NEXILO_RESULT_OK");
    else if (INIT_serverIsReady(m_pServerHandle, nullptr) == NEXILO_RESULT_CONNECTION_FAILED)
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG,
                 "IsConnectionValid::err == NEXILO_RESULT_CONNECTION_FAILED");
    else
        valid = true;
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "End Nexilo::IsConnectionValid");
    return valid;
}

void Nexilo::Disconnect()
{
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "Start Nexilo::Disconnect");
    if (m_pServerHandle == nullptr)
    {
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "NULL == m_pServerHandle");
        return;
    }
    // The shutdown's result is kept in m_lastErrorCode; the disconnect's result is only logged.
    m_lastErrorCode = ZELM_nexiloShutdown(m_pServerHandle, nullptr);
    WriteLog(LOG_SOURCE, __LINE__, LOG_ERR, "ZELM_nexiloShutdown LastErrorCode = %d ",
             m_lastErrorCode);
    const int32_t disconnected = INIT_disconnect(m_pServerHandle, nullptr);
    WriteLog(LOG_SOURCE, __LINE__, LOG_ERR, "INIT_disconnect LastErrorCode = %d ", disconnected);
    WriteLog(LOG_SOURCE, __LINE__, LOG_ERR, "nexilo_unload() done");
    // Cleared whatever both calls returned, so the next ConnectToCalvex never shuts down this
    // handle again.
    m_pServerHandle = nullptr;
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "End Nexilo::Disconnect");
}

bool Nexilo::GetVirtualPrinterNames(std::vector<std::wstring>& names, std::wstring server)
{
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "Start Nexilo::GetVirtualPrinterNames");
    bool outcome = true;
    // Cleared first so that a failure from an earlier run is not reported again.
    m_printerListingError = NEXILO_RESULT_OK;
    if (!ConnectToCalvex(NarrowServerText(server)))
    {
        outcome = false;
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "GetVirtualPrinterNames - Failed");
    }
    // After a failed connect this holds the connect's code, so no session is opened.
    if (m_lastErrorCode == NEXILO_RESULT_OK)
    {
        m_lastErrorCode = LP_openSession(GetServerHandle(), &m_logicalPrinterSession, nullptr);
        if (m_lastErrorCode == NEXILO_RESULT_OK)
            ListLogicalPrinters(names);
        // Kept apart: the close below overwrites the code the listing left.
        m_printerListingError = m_lastErrorCode;
        // From here on m_lastErrorCode is the close's result, which GetPresetNames checks before
        // listing.
        m_lastErrorCode = LP_closeSession(&m_logicalPrinterSession, nullptr);
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG,
                 "GetVirtualPrinterNames - LP_closeSession - returns %d", m_lastErrorCode);
    }
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "End Nexilo::GetVirtualPrinterNames");
    return outcome;
}

void Nexilo::ListLogicalPrinters(std::vector<std::wstring>& names)
{
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "GetVirtualPrinterNames - LP_openSession = SUCCESS");
    // Hidden printers must be enabled before the listing call. Any failure returns with its code
    // in m_lastErrorCode, and the caller copies that code into m_printerListingError.
    m_lastErrorCode = LP_enableHiddenLogicalPrinters(&m_logicalPrinterSession, nullptr);
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG,
             "GetVirtualPrinterNames - LP_enableHiddenLogicalPrinters = %d", m_lastErrorCode);
    if (m_lastErrorCode != NEXILO_RESULT_OK)
        return;

    // Reset so that only this call's reply is read and released.
    m_pLogicalPrinterAttributes = nullptr;
    m_pLogicalPrinterNames = nullptr;
    m_logicalPrinterCount = 0;
    m_lastErrorCode = LP_getLogicalPrinterAttributesList(
        &m_logicalPrinterSession, &m_pLogicalPrinterAttributes, &m_pLogicalPrinterNames,
        &m_logicalPrinterCount, nullptr);
    if (m_lastErrorCode != NEXILO_RESULT_OK)
        return;

    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG,
             "GetVirtualPrinterNames - LP_getLogicalPrinterAttributesList = SUCCESS");
    TakeLogicalPrinterNames(names);
}

void Nexilo::TakeLogicalPrinterNames(std::vector<std::wstring>& names)
{
    // Every entry is released, whether its name is kept, filtered out or null.
    for (int32_t i = 0; i < m_logicalPrinterCount; ++i)
    {
        char* name = m_pLogicalPrinterNames ? m_pLogicalPrinterNames[i] : nullptr;
        if (name != nullptr)
        {
            const std::wstring wide = StringToWString(TextOf(name));
            if (KeepVirtualPrinterName(wide))
                names.push_back(wide);
        }
        ReleaseEntry(m_pLogicalPrinterAttributes ? m_pLogicalPrinterAttributes[i] : nullptr, name);
    }
    if (m_pLogicalPrinterAttributes != nullptr)
    {
        nexilo_free(m_pLogicalPrinterAttributes);
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "GetVirtualPrinterNames - attr - nexilo_free");
    }
    if (m_pLogicalPrinterNames != nullptr)
    {
        nexilo_free(m_pLogicalPrinterNames);
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "GetVirtualPrinterNames - names - nexilo_free");
    }
    // Reset so the statics never point at freed memory between runs.
    m_pLogicalPrinterAttributes = nullptr;
    m_pLogicalPrinterNames = nullptr;
    m_logicalPrinterCount = 0;
}

bool Nexilo::GetPresetNames(std::vector<std::wstring>& names)
{
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "Start Nexilo::GetPresetNames");
    bool outcome = true;
    // A missing handle is recorded as NEXILO_RESULT_INVALID_HANDLE, which also makes the check
    // below skip the session.
    if (GetServerHandle() == nullptr)
    {
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "Sever Handle NULL in Nexilo::GetPresetNames");
        m_lastErrorCode = NEXILO_RESULT_INVALID_HANDLE;
        outcome = false;
    }
    // A leftover failure code skips the listing with outcome still true: no names are added and
    // m_presetListingError records that code.
    if (m_lastErrorCode == NEXILO_RESULT_OK)
    {
        NexiloResmanSession session = nullptr;
        m_lastErrorCode = RESMAN_openSession(GetServerHandle(), &session, nullptr);
        if (m_lastErrorCode != NEXILO_RESULT_OK)
        {
            WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG,
                     "Open Session Handle Failed, Nexilo::GetPresetNames");
            outcome = false;
        }
        else
        {
            outcome = ListPresets(session, names);
            // The close's result is only logged; m_lastErrorCode keeps the listing's code.
            const int32_t closed = RESMAN_closeSession(&session, nullptr);
            WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG,
                     "GetPresetNames - RESMAN_closeSession - returns %d", closed);
        }
    }
    // The listing failed, or an earlier failure (a failed close of the
    // printer listing, a missing handle) made it skip the listing. A listing
    // that claims success without its arrays is a broken reply.
    m_presetListingError = !outcome && m_lastErrorCode == NEXILO_RESULT_OK
                               ? NEXILO_RESULT_PROTOCOL_ERROR
                               : m_lastErrorCode;
    WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG, "End Nexilo::GetPresetNames");
    return outcome;
}

bool Nexilo::ListPresets(NexiloResmanSession& session, std::vector<std::wstring>& names)
{
    char** presetNames = nullptr;
    NexiloAttributes** sets = nullptr;
    int32_t count = 0;
    m_lastErrorCode = RESMAN_getResourceWithSettingsInContainer(&session, "preset", &presetNames,
                                                                &sets, &count, nullptr);
    // A reply counts only when both arrays arrived and the call succeeded; otherwise no name is
    // appended, but the entries are still freed.
    const bool listed =
        m_lastErrorCode == NEXILO_RESULT_OK && presetNames != nullptr && sets != nullptr;
    if (!listed)
        WriteLog(LOG_SOURCE, __LINE__, LOG_DEBUG,
                 "RESMAN_getResourceWithSettingsInContainer failed in Nexilo::GetAllowedPresetList");
    // Entries of an array that came alone are released too.
    for (int32_t i = 0; (presetNames != nullptr || sets != nullptr) && i < count; ++i)
    {
        char* name = presetNames ? presetNames[i] : nullptr;
        NexiloAttributes* set = sets ? sets[i] : nullptr;
        // An entry missing its name or its settings is skipped silently.
        if (listed && name != nullptr && set != nullptr)
        {
            const std::wstring wide = StringToWString(TextOf(name));
            // Only the exact value "yes" makes a preset public; "Yes" or a missing key excludes
            // it.
            if (StringToWString(GetAttributeValue(set, "is public?")) == L"yes")
                names.push_back(wide);
        }
        // Released whether or not the name was kept.
        ReleaseEntry(set, name);
    }
    ReleaseBlock(sets);
    ReleaseBlock(presetNames);
    return listed;
}

int32_t Nexilo::GetPrinterListingError()
{
    return m_printerListingError;
}

int32_t Nexilo::GetPresetListingError()
{
    return m_presetListingError;
}

std::string Nexilo::GetAttributeValue(const NexiloAttributes* set, const char* key)
{
    if (set == nullptr || key == nullptr)
        return std::string();
    // Returns the first matching key. A null values array gives an empty string even when the key
    // matches.
    for (int32_t i = 0; i < set->count; ++i)
        if (set->keys != nullptr && set->keys[i] != nullptr && std::strcmp(set->keys[i], key) == 0)
            return set->values != nullptr ? TextOf(set->values[i]) : std::string();
    return std::string();
}
