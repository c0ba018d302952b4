// The entry of orvane-tickets: wx without its GUI, the arguments exactly as
// the system gave them, and Ctrl-C turned into a clean stop.
#include "CommandLine.h"
#include "ConsoleStreams.h"
#include "ProgramArguments.h"

#include <wx/init.h>

#include <csignal>
#include <iostream>

namespace
{

std::atomic<bool> s_interrupted{false};

extern "C" void OnInterrupt(int)
{
    s_interrupted = true;
}

} // namespace

int main(int argc, char** argv)
{
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
    wxInitializer wx;
    if (!wx.IsOk())
    {
        std::cerr << "orvane-tickets: cannot start wxWidgets\n";
        return EXIT_SOME_FAILED;
    }
    std::signal(SIGINT, OnInterrupt);
    return RunCommandLine(Platform::ProgramArguments(argc, argv),
                          {Platform::StandardOutput(), Platform::StandardError(),
                           Platform::StandardErrorIsTerminal(), Platform::StandardOutputIsTerminal()},
                          s_interrupted);
}
