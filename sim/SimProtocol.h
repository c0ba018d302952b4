// How a simulated print server answers one request of the stand-in
// library, faults included. Free of sockets so that tests reach it directly.
#pragma once

#include "SimData.h"

#include <string>

struct SimConnection
{
    int requests = 0;
    bool loggedIn = false;
};

enum class SimAction
{
    Reply,     // send payload as one frame
    Drop,      // close the connection without answering
    Garbage,   // send payload as one frame; it is not JSON
    Truncated, // announce a longer frame than is sent, then close
    Oversized  // announce a frame above the size limit
};

struct SimOutcome
{
    SimAction action = SimAction::Reply;
    std::string payload;
    // What the request was and how it ended, for the request log.
    std::string summary;
    // Close the connection after this answer.
    bool close = false;
};

SimOutcome AnswerRequest(const SimServer& server, SimConnection& connection,
                         const std::string& request);
