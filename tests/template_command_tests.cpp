#include "TemplateCommand.h"

#include <gtest/gtest.h>

TEST(TemplateCommandTest, ValidateServerAddressTellsAddressesFromHostNames)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"127.0.0.1", 1},     {"255.255.255.255", 1}, {"1.0.0.0", 1},       {"192.168.1.300", 0},
        {"0.10.20.30", 0},    {"192.168.001.010", 0}, {"10.1.2.3x", 0},     {"1.2.3.4.5", 0},
        {"+1.2.3.4", 0},      {"1.2.3. 4", 0},        {"10.1.2", 3},        {"printserver", 3},
        {"", 3},              {"localhost", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateServerAddress(c.text), c.expected) << c.text;
}
