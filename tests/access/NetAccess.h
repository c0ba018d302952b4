// Calls of the stand-in library as the program makes them, shared by the
// tests that run it against real sockets: a login, a listing with every
// block released, and one discovery request from start to release.
#pragma once

#include "nexilo10.h"
#include "nexilo_zelm.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The limit within which tests wait for what must happen, generous so that
// a loaded machine does not fail them; a hang still ends.
constexpr auto WAIT_LIMIT = std::chrono::seconds(60);

// Polls until pred holds or limit has passed; whether it holds.
template <typename Predicate>
bool WaitUntil(Predicate pred, std::chrono::milliseconds limit = WAIT_LIMIT)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

int32_t Login(const std::string& address, const char* user, const char* client,
              const char* password, NexiloHandle& handle, int32_t replyTimeoutMs = -1);

// The names of a logical-printer listing, every block released; code is
// the listing's result.
std::vector<std::string> ListPrinters(NexiloHandle handle, bool hidden, int32_t& code);

// The names of the presets, every block released; code is the listing's result.
std::vector<std::string> ListPresets(NexiloHandle handle, int32_t& code);

// One discovery request as the worker thread makes it, released at the end.
class Discovery
{
public:
    struct Found
    {
        std::string name;
        std::vector<std::string> devices;

        bool operator==(const Found& other) const
        {
            return name == other.name && devices == other.devices;
        }

        // As GoogleTest shows it in a failure.
        friend void PrintTo(const Found& found, std::ostream* out);
    };

    Discovery() = default;
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    int32_t Start(const char* start, const char* end, int32_t version = 6);
    int32_t Start(const std::string& start, const std::string& end);

    // One reading of the progress, the float preset to 1 as the thread does.
    float Poll();

    // Polls until the request has ended (a result handed over or a failure
    // read), within limit; true when a result was handed over.
    bool Finish(std::chrono::milliseconds limit = WAIT_LIMIT);

    // The records handed over, by address.
    std::map<std::string, Found> Servers() const;

    NexiloTicket& Ticket() { return m_ticket; }

    NexiloDiscoveredCalvex** list = nullptr;
    int32_t count = 0;
    std::vector<float> readings;
    // What the latest NB_checkTicket returned.
    int32_t checkCode = NEXILO_RESULT_OK;

private:
    NexiloTicket m_ticket{};
};
