// Fuzzes the program's two dotted-quad checks against each other. They
// differ on purpose: ParseDottedQuad (the search) allows leading zeros, a
// first octet of 0 and anything after the fourth number; ValidateServerAddress
// (Create Template) accepts only the text that "%u.%u.%u.%u" prints back,
// with a first octet above 0, and tells other four-number texts (0) from
// host names (3). Where their rules meet they must agree:
// - an address ValidateServerAddress accepts is a dotted quad with the same numbers;
// - a dotted quad in printed form with a first octet above 0 is accepted;
// - a dotted quad is never taken for a host name.
#include "FuzzSupport.h"
#include "SearchRange.h"
#include "TemplateCommand.h"
#include "WxFuzzSupport.h"

#include <string>

namespace
{

std::string Printed(const unsigned char octets[4])
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartWxForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The entry as a C text, as the Create command hands it over; the same
    // bytes as characters U+0000 to U+00FF for the search's check.
    FuzzInput input(data, size);
    const std::string text = input.Until('\0');
    const wxString wide = wxString::From8BitData(text.data(), text.size());

    unsigned char octets[4];
    const int quad = ParseDottedQuad(wide, octets);
    const int validated = ValidateServerAddress(text.c_str());

    FUZZ_CHECK(quad == 0 || quad == 1);
    FUZZ_CHECK(validated == 0 || validated == 1 || validated == 3);
    if (validated == 1)
        FUZZ_CHECK(quad == 1 && octets[0] != 0 && Printed(octets) == text);
    if (quad == 1)
    {
        FUZZ_CHECK(validated != 3);
        if (octets[0] != 0 && Printed(octets) == text)
            FUZZ_CHECK(validated == 1);
    }
    return 0;
}
