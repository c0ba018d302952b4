// The standard streams on Linux: the bytes as they are.
#include "ConsoleStreams.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{

bool IsTerminal(FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

} // namespace

namespace Platform
{

bool StandardErrorIsTerminal()
{
    return IsTerminal(stderr);
}

bool StandardOutputIsTerminal()
{
    return IsTerminal(stdout);
}

std::ostream& StandardOutput()
{
    return std::cout;
}

std::ostream& StandardError()
{
    return std::cerr;
}

} // namespace Platform
