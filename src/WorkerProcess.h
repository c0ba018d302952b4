// A program run as a child process whose standard output and error go to
// files of their own, read back once it has ended. The child is kept from
// the terminal's Ctrl-C (a process group of its own; a console process group
// of its own on Windows), so that the parent alone decides how a run stops.
#pragma once

#include <wx/string.h>

#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

class WorkerProcess
{
public:
    // Starts program with args (without the program itself); a child that
    // cannot be started reads as ended with -1.
    WorkerProcess(const wxString& program, const std::vector<wxString>& args);
    // Waits for a child that still runs, so that none is left behind.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // The child's exit code once it has ended, -1 when a signal or a crash
    // ended it; nothing while it runs. Does not wait.
    std::optional<int> Exited();

    // What the child wrote, as bytes; complete once it has ended.
    std::string Output() const;
    std::string Errors() const;

private:
    std::optional<int> m_exitCode;
#ifdef _WIN32
    void* m_process = nullptr;
    void* m_output = nullptr;
    void* m_errors = nullptr;
#else
    pid_t m_pid = -1;
    int m_output = -1;
    int m_errors = -1;
#endif
};
