// Where the loopback suite finds the servers of loopback-servers.json: at
// the addresses its caller gives in a file (ctest's fixture for the Windows
// build under Wine, loopback_servers.py), or, where none are given, at those
// of a calvex-sim that the platform's part starts itself. The build picks that
// part: LoopbackServersLinux.cpp starts one, LoopbackServersWindows.cpp
// cannot (calvex-sim is a Linux program) and needs the addresses given. It
// also says in which code page the stand-in hands out texts.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

struct LoopbackAddresses
{
    // The servers of the data file, in its order.
    std::vector<std::string> servers;
    // A loopback address where nothing listens.
    std::string free;
};

// The addresses given in the file that ORVANE_LOOPBACK_ADDRESSES names: a
// line of the servers' addresses separated by commas, then a line with the
// free address. nullopt when the variable is unset; a file that cannot be
// read or lacks a line sets error.
std::optional<LoopbackAddresses> GivenLoopbackAddresses(std::string& error);

// The platform's part: starts the servers of the data file and gives their
// addresses, or nullopt with the reason in error. They serve until
// StopLoopbackServers.
std::optional<LoopbackAddresses> StartLoopbackServers(std::string& error);
void StopLoopbackServers();

// The platform's code of a refused connect, as NexiloNet::Stats reports it.
extern const int CONNECTION_REFUSED;

// The code page in which the stand-in hands out the servers' texts: the
// system's (GetACP) on Windows; 0 on Linux, where they stay UTF-8.
unsigned SystemCodePage();

// A server's UTF-8 text in that code page as the system converts it, a
// character that the code page cannot hold as its default character; the
// text as it is on Linux.
std::string InSystemCodePage(const std::string& utf8);

// The servers for the whole test program, given or started before its first
// test and stopped after its last. A setup that fails fails the program
// without running its tests.
class LoopbackEnvironment : public testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    static const LoopbackAddresses& Addresses();
};
