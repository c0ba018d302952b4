// A program run as a child process whose standard output and error come
// back through pipes: the parent holds what the child wrote in memory, so a
// full or missing temporary folder loses none of it. The child is kept from
// the terminal's Ctrl-C (a process group of its own; a console process group
// of its own on Windows), so that the parent alone decides how a run stops.
#pragma once

#include "ProgramArguments.h"

#include <wx/string.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class WorkerProcess
{
public:
    // Starts program with args (without the program itself), each passed
    // in its exact form; a child that cannot be started reads as ended
    // with -1.
    WorkerProcess(const wxString& program, const std::vector<Platform::ExactArgument>& args);
    // Waits for a child that still runs, so that none is left behind.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Takes what the child has written so far, so that a child with much to
    // say is never held up by a full pipe; then its exit code once it has
    // ended and all it wrote is read, -1 when a signal or a crash ended it;
    // nothing while it runs. Does not wait.
    std::optional<int> Exited();

    // What the child wrote, as bytes; complete once it has ended.
    const std::string& Output() const;
    const std::string& Errors() const;

    // Why the child could not be started, in the system's words; empty when
    // it was started.
    std::string StartFailure() const;
    // True when the child could not be started for want of file descriptors
    // (handles on Windows), which come back as other children end.
    bool StartWantsDescriptors() const;

private:
    // The system's handles of the child and of its two pipes, and the
    // system's code of a failed start, in
    // WorkerProcessPosix.cpp or WorkerProcessWindows.cpp.
    struct Child;

    std::optional<int> m_exitCode;
    std::unique_ptr<Child> m_child;
    std::string m_output;
    std::string m_errors;
};
