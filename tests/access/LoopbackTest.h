// The fixture of the tests that run the program's Nexilo class and the
// stand-in library against calvex-sim on loopback: a fresh Nexilo, the
// servers' password in Config.xml, and the log captured.
#pragma once

#include "AccessTestSupport.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <optional>
#include <string>

// The password of the loopback tests' servers, also that of
// loopback-servers.json.
inline const char* const LOOPBACK_PASSWORD = "loopback-password-42";

// An ASCII address as the wide server text of the main dialog.
inline std::wstring Wide(const std::string& address)
{
    return std::wstring(address.begin(), address.end());
}

class LoopbackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The library keeps to loopback only while this is unset.
        wxUnsetEnv("NEXILO_ALLOW_REMOTE_HOSTS");
        LoadConfiguration(std::string(LOOPBACK_PASSWORD));
        NexiloTestAccess::Reset();
        m_log.emplace();
    }

    void TearDown() override
    {
        m_nexilo.Disconnect();
        m_log.reset();
    }

    Nexilo m_nexilo;
    std::optional<LogCapture> m_log;
};
