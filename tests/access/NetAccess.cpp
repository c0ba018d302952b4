/*
 * Wraps library calls the tests repeat: a login, a listing inside a session opened and closed
 * around it, and a discovery request followed through its ticket. Listings copy names into
 * std::string and free every returned block, so callers hold no library memory. Discovery owns its
 * ticket and the list the request hands over: Start, then Poll or Finish, then Servers. Its
 * destructor cancels, waits for and frees whatever the request reached.
 */
#include "NetAccess.h"

#include <gtest/gtest.h>

int32_t Login(const std::string& address, const char* user, const char* client,
              const char* password, NexiloHandle& handle, int32_t replyTimeoutMs)
{
    return ZELM_connect3(address.c_str(), user, client, password, 0, -1, replyTimeoutMs, -1,
                         NEXILO_PROTOCOL_VERSION, 0, &handle, nullptr);
}

namespace
{

// Copies the names of a listing and releases it; a failed listing must
// have handed out nothing.
std::vector<std::string> TakeListing(int32_t code, char** names, NexiloAttributes** sets,
                                     int32_t count)
{
    std::vector<std::string> taken;
    // Entries are copied only on success. Each name and attribute set is freed one by one before
    // the arrays themselves.
    for (int32_t i = 0; code == NEXILO_RESULT_OK && i < count; ++i)
    {
        taken.push_back(names[i]);
        freeNexiloAttributes(sets[i]);
        nexilo_free(names[i]);
    }
    if (code != NEXILO_RESULT_OK)
    {
        // On failure nothing is copied, and the arrays must still be null with a count of zero.
        EXPECT_TRUE(sets == nullptr && names == nullptr && count == 0);
    }
    nexilo_free(sets);
    nexilo_free(names);
    return taken;
}

} // namespace

std::vector<std::string> ListPrinters(NexiloHandle handle, bool hidden, int32_t& code)
{
    NexiloLpSession session = nullptr;
    // If the session cannot be opened, the result is empty and code keeps the caller's value.
    if (LP_openSession(handle, &session, nullptr) != NEXILO_RESULT_OK)
        return {};
    if (hidden)
        LP_enableHiddenLogicalPrinters(&session, nullptr);
    NexiloAttributes** sets = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    code = LP_getLogicalPrinterAttributesList(&session, &sets, &names, &count, nullptr);
    std::vector<std::string> listed = TakeListing(code, names, sets, count);
    EXPECT_EQ(LP_closeSession(&session, nullptr), NEXILO_RESULT_OK);
    // Closing must also clear the session handle.
    EXPECT_EQ(session, nullptr);
    return listed;
}

std::vector<std::string> ListPresets(NexiloHandle handle, int32_t& code)
{
    NexiloResmanSession session = nullptr;
    if (RESMAN_openSession(handle, &session, nullptr) != NEXILO_RESULT_OK)
        return {};
    NexiloAttributes** sets = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    code = RESMAN_getResourceWithSettingsInContainer(&session, "preset", &names, &sets, &count,
                                                     nullptr);
    std::vector<std::string> listed = TakeListing(code, names, sets, count);
    EXPECT_EQ(RESMAN_closeSession(&session, nullptr), NEXILO_RESULT_OK);
    EXPECT_EQ(session, nullptr);
    return listed;
}

Discovery::~Discovery()
{
    // The ticket is cancelled, waited on and destroyed before it is zeroed, and only then is the
    // handed-over list freed.
    NB_cancel(&m_ticket);
    NB_block(&m_ticket);
    NB_destroy(&m_ticket);
    NB_zero(&m_ticket);
    if (list != nullptr)
        DISCOV_freeDiscoveredCalvexExList(list, count, nullptr);
}

int32_t Discovery::Start(const char* start, const char* end, int32_t version)
{
    return DISCOV_getCalvexList(version, 0, start, end, 0, 0, 0, &list, &count, &m_ticket);
}

int32_t Discovery::Start(const std::string& start, const std::string& end)
{
    return Start(start.c_str(), end.c_str());
}

float Discovery::Poll()
{
    float progress = 1.0f;
    checkCode = NB_checkTicket(&m_ticket, &progress, nullptr, nullptr);
    // Every reading is kept, including one taken after a failure, so a test can check the whole
    // sequence.
    readings.push_back(progress);
    return progress;
}

bool Discovery::Finish(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The loop stops when a list is handed over, a check returns other than OK, or the limit
    // passes. With the 60 s default and 5 ms sleeps, that is roughly 12000 polls at most.
    while (list == nullptr && checkCode == NEXILO_RESULT_OK &&
           std::chrono::steady_clock::now() < end)
    {
        Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return list != nullptr;
}

void PrintTo(const Discovery::Found& found, std::ostream* out)
{
    *out << '"' << found.name << "\" " << testing::PrintToString(found.devices);
}

std::map<std::string, Discovery::Found> Discovery::Servers() const
{
    std::map<std::string, Found> servers;
    for (int32_t i = 0; i < count; ++i)
    {
        const NexiloDiscoveredCalvex* record = list[i];
        std::vector<std::string> devices(record->deviceNames,
                                         record->deviceNames + record->deviceCount);
        // Keyed by address: a repeated address keeps the last record's name and devices.
        servers[record->ipAddress] = {record->name, devices};
    }
    return servers;
}
