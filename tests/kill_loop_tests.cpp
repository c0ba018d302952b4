// Kills a process that writes tickets, Config.xml or long log lines at random
// moments, and checks that no file is ever left partial or torn, and that
// the temporaries a killed save leaves are gone after the next save.
#include "ParseXML.h"
#include "log.h"

#include "BuildPaths.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using testfolder::ProgramFolder;
using testfolder::ReadFile;
using testfolder::WriteFile;

// posix_spawn takes the environment explicitly; passing environ gives the writer the test's own.
extern char** environ;

namespace
{

// Each test kills the writer this many times, but its loop stops after the first failing round.
constexpr int ROUNDS = 50;

// Starts the writer, waits until it writes, lets it run for a random few
// milliseconds and kills it.
void RunAndKill(const std::vector<std::string>& arguments, std::mt19937& random)
{
    // The pointers point into the strings of arguments, which outlive the spawn; the list ends
    // with nullptr as exec requires.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The write end becomes the child's stdout, and its first output is the sign that it has
    // started writing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    // The child keeps only the write end; the parent closes its own write end after the spawn.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    pid_t child = 0;
    // argv[0] is used as a path, with no PATH search.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    // The spawn result is checked only after the file actions are destroyed and the write end is
    // closed, so both happen on either outcome.
    ASSERT_EQ(spawned, 0);

    // Waits up to 10 s for the child's stdout to become readable.
    pollfd started{ready[0], POLLIN, 0};
    EXPECT_EQ(poll(&started, 1, 10000), 1) << "the writer did not start";
    close(ready[0]);
    // Sleeps 0 to 30000 µs, that is 0 to 30 ms, drawn from the test's generator so kills land at
    // varied points of the save.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<>(0, 30000)(random)));
    // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up; WIFSIGNALED is
    // false if it exited before the kill.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
}

// Lists only the folder's direct entries whose names start with ".orvane-"; rfind at position 0 is
// a prefix test.
std::vector<std::string> Temporaries(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".orvane-", 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

class KillLoopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Removes whatever an earlier run left.
        fs::remove_all(m_templates);
        fs::create_directories(m_templates);
        // A large master keeps each save busy long enough for kills to land in it.
        std::string master = ReadFile(fs::path(buildpaths::SourceDir()) / "Configuration" / "MasterJDFVP.xml");
        // 2000 comment elements go in before the final closing tag, so the master stays well
        // formed but larger.
        std::string filler;
        for (int i = 0; i < 2000; ++i)
            filler += " <Comment Name=\"Note\">" + std::to_string(i) + " of the filler</Comment>\n";
        master.insert(master.rfind("</JDF>"), filler);
        WriteFile(ProgramFolder() / "Configuration" / "MasterJDFVP.xml", master);
    }
    void TearDown() override { fs::remove_all(m_templates); }

    const fs::path m_templates = ProgramFolder() / "kill-loop-templates";
    // A fixed seed repeats the same sequence of delays on every run.
    std::mt19937 m_random{20261213};
};

TEST_F(KillLoopTest, TicketsAreWholeAndTemporariesGoAtTheNextRun)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < 20; ++i)
        names.push_back(L"Printer " + std::to_wstring(i));
    // This save in the test's own process makes the 20 reference files that every round compares
    // against.
    ASSERT_TRUE(ParseXML::LoadSaveMasterXMLFileVP(names, m_templates.string(), "127.0.0.2"));
    const fs::path server = m_templates / "127.0.0.2";
    std::map<std::string, std::string> whole;
    for (const auto& entry : fs::directory_iterator(server))
        whole[entry.path().filename().string()] = ReadFile(entry.path());
    ASSERT_EQ(whole.size(), 20u);

    int roundsLeavingTemporaries = 0;
    for (int round = 0; round < ROUNDS && !HasFailure(); ++round)
    {
        RunAndKill({FILE_WRITER_CHILD, "tickets", m_templates.string(), "127.0.0.2"}, m_random);
        for (const auto& [name, text] : whole)
            EXPECT_EQ(ReadFile(server / name), text) << name << " after round " << round;
        // Counted only for the report: whether a temporary is left depends on where the kill
        // lands.
        roundsLeavingTemporaries += Temporaries(server).empty() ? 0 : 1;
    }
    RecordProperty("kills that left a temporary", roundsLeavingTemporaries);

    // A save that runs to its end must remove the temporaries that every killed save left.
    ASSERT_TRUE(ParseXML::LoadSaveMasterXMLFileVP({L"Printer 0"}, m_templates.string(), "127.0.0.2"));
    EXPECT_EQ(Temporaries(server), std::vector<std::string>{});
}

TEST_F(KillLoopTest, ConfigurationIsNeverTruncated)
{
    const fs::path config = testfolder::ConfigFile();
    // The file must always equal one of these two whole texts, with letter 'a' or 'b'; anything
    // else is a torn save.
    auto text = [](char letter) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n <JDFTemplateFolderPath>" +
               std::string(3000, letter) + "</JDFTemplateFolderPath>\n <ServerPassword>p</ServerPassword>\n</Config>\n";
    };
    WriteFile(config, text('a'));

    for (int round = 0; round < ROUNDS && !HasFailure(); ++round)
    {
        RunAndKill({FILE_WRITER_CHILD, "config"}, m_random);
        const std::string saved = ReadFile(config);
        EXPECT_TRUE(saved == text('a') || saved == text('b')) << "after round " << round << ":\n" << saved;
    }

    wxString folder = "/srv/tickets";
    ParseXML::SetJDFTemplatePath(folder);
    ASSERT_TRUE(ParseXML::LoadSaveConfigurationFile(false));
    EXPECT_EQ(Temporaries(config.parent_path()), std::vector<std::string>{});
}

// Each log line reaches the file in one write call, so a kill cannot leave
// half a line: checked on the calls themselves, as the kernel saw them.
TEST_F(KillLoopTest, EachLogLineIsOneWrite)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    const fs::path log = m_templates / "lines.log";
    const fs::path trace = m_templates / "trace.txt";
    // strace records only write, writev and pwrite64 calls on the log path (-P) into the trace
    // file; the writer is asked for 3 lines of 20000 characters.
    const std::string command = "strace -qq -e trace=write,writev,pwrite64 -P '" + log.string() + "' -o '" +
                                trace.string() + "' '" + FILE_WRITER_CHILD + "' log '" + log.string() +
                                "' 3 20000";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(trace);

    std::vector<std::string> calls;
    std::ifstream traced(trace);
    for (std::string line; std::getline(traced, line);)
        calls.push_back(line.substr(line.rfind('=') + 2));
    // "[<time>] [<thread>] [debug] " and the line break come with each line.
    ASSERT_EQ(calls.size(), 3u) << ReadFile(trace);
    for (const std::string& written : calls)
        EXPECT_GT(std::stoi(written), 20000);
    std::ifstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.substr(line.size() - 20000), std::string(20000, 'x'));
    EXPECT_EQ(count, 3);
}

} // namespace
