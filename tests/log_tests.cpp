/*
 * Tests the logger through InitLog, WriteLog and CloseLog, each test working in a fresh folder of
 * its own. The checks cover the exact line form, the level threshold, when the log is open or
 * closed, the move of a full log to a .Bak backup, and whole lines from concurrent threads.
 * TearDown closes the log before deleting the folder, so the next test's InitLog is not ignored as
 * a second init.
 */
#include "LogStamp.h"
#include "ProgramFolders.h"
#include "log.h"

#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

class LogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The name carries the current thread's id, and any folder left from an earlier run is
        // removed first.
        m_folder = fs::temp_directory_path() /
                   ("orvane-log-" + std::to_string(Platform::CurrentThreadId()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_path = m_folder / "OrvaneTickets.log";
    }

    void TearDown() override
    {
        // Closing first matters: while the log is open, a further InitLog is ignored.
        CloseLog();
        fs::remove_all(m_folder);
    }

    std::vector<std::string> Lines(const fs::path& path) const
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Lines() const { return Lines(m_path); }

    // A sparse file of the given size, so that the rotation limit costs no disk.
    void MakeLogOfSize(std::uintmax_t size) const
    {
        // The file starts with "old line" and resize_file pads it to the size; the failed-rotation
        // test reads that first line back.
        std::ofstream(m_path) << "old line\n";
        fs::resize_file(m_path, size);
    }

    fs::path m_folder;
    fs::path m_path;
};

TEST_F(LogTest, LineHasTimeThreadTagAndMessage)
{
    InitLog(m_path, LOG_DEBUG);
    WriteLog("src/Nexilo", 4711, LOG_DEBUG, "Start %s %d", "Nexilo::Connect", 42);

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Group 1 is the day, group 2 the month and group 3 the thread id; the file and line passed to
    // WriteLog must not appear.
    const std::regex form(R"(^\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) )"
                          R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                          R"(\d\d \d\d:\d\d:\d\d \d{4}\] \[(\d+)\] \[debug\] Start Nexilo::Connect 42$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, form)) << lines[0];
    EXPECT_EQ(match[3].str(), std::to_string(Platform::CurrentThreadId()));
    EXPECT_EQ(lines[0].find("src/Nexilo"), std::string::npos);
    EXPECT_EQ(lines[0].find("4711"), std::string::npos);
    const std::string raw = testfolder::ReadFile(m_path);
    // The raw bytes must equal the line plus LOG_LINE_END, which checks the exact line ending.
    EXPECT_EQ(raw, lines[0] + testfolder::LOG_LINE_END);
}

TEST_F(LogTest, ThresholdKeepsOnlyLevelsUpToIt)
{
    struct Case
    {
        int threshold;
        std::vector<std::string> expectedTags;
    };
    const Case cases[] = {
        {LOG_DEBUG,
         {"[emerg]", "[alert]", "[crit]", "[err]", "[warning]", "[notice]", "[info]", "[debug]"}},
        {LOG_ERR, {"[emerg]", "[alert]", "[crit]", "[err]"}},
        {LOG_EMERG, {"[emerg]"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.threshold);
        fs::remove(m_path);
        InitLog(m_path, c.threshold);
        // Levels run from LOG_EMERG (0) to LOG_DEBUG (7), so the kept lines are levels 0 up to the
        // threshold and line i is level i; for example, LOG_ERR (3) keeps four lines.
        for (int level = LOG_EMERG; level <= LOG_DEBUG; ++level)
            WriteLog("test", __LINE__, level, "level %d", level);
        CloseLog();

        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), c.expectedTags.size());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const std::string tail = c.expectedTags[i] + " level " + std::to_string(i);
            EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
        }
    }
}

TEST_F(LogTest, NegativeLevelIsWrittenWithoutTag)
{
    InitLog(m_path, LOG_DEBUG);
    // -1 is written with no tag, while 8 lies above the LOG_DEBUG threshold and is dropped.
    WriteLog("test", __LINE__, -1, "no tag");
    WriteLog("test", __LINE__, 8, "above the threshold");

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The 24 characters are the time's width: 3+1+3+1+2+1+8+1+4, as in the form of the first test.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(^\[[^\]]{24}\] \[\d+\] no tag$)")))
        << lines[0];
}

TEST_F(LogTest, NullFormatWritesNothing)
{
    InitLog(m_path, LOG_DEBUG);
    const char* noFormat = nullptr;
    WriteLog("test", __LINE__, LOG_DEBUG, noFormat);
    // The file does not exist even after InitLog, so it is created only when a line is written.
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(LogTest, NothingIsWrittenBeforeInitOrAfterClose)
{
    WriteLog("test", __LINE__, LOG_EMERG, "before");
    EXPECT_FALSE(fs::exists(m_path));

    InitLog(m_path, LOG_DEBUG);
    WriteLog("test", __LINE__, LOG_DEBUG, "while open");
    CloseLog();
    WriteLog("test", __LINE__, LOG_EMERG, "after");
    // A second CloseLog on a closed log does nothing harmful.
    CloseLog();

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("while open"), std::string::npos);
}

TEST_F(LogTest, NegativeInitLevelLeavesLogClosed)
{
    InitLog(m_path, -1);
    WriteLog("test", __LINE__, LOG_EMERG, "dropped");
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(LogTest, SecondInitIsIgnoredUntilClose)
{
    const fs::path other = m_folder / "other.log";
    InitLog(m_path, LOG_ERR);
    // Ignored entirely: both the path and the LOG_ERR threshold of the first InitLog stay in
    // force.
    InitLog(other, LOG_DEBUG);
    WriteLog("test", __LINE__, LOG_DEBUG, "dropped by the first threshold");
    WriteLog("test", __LINE__, LOG_ERR, "kept");
    CloseLog();

    EXPECT_FALSE(fs::exists(other));
    ASSERT_EQ(Lines().size(), 1u);

    // Once the log is closed, InitLog takes effect again with a new path.
    InitLog(other, LOG_DEBUG);
    WriteLog("test", __LINE__, LOG_DEBUG, "now in the other file");
    EXPECT_EQ(Lines(other).size(), 1u);
}

TEST_F(LogTest, FullLogMovesToBackupBeforeNextLine)
{
    const fs::path backup = m_folder / "OrvaneTickets.log.Bak";
    std::ofstream(backup) << "previous backup\n";
    // A log of exactly LOG_SIZE_LIMIT is rotated, while the next test shows one byte less is
    // appended to; an existing backup is replaced.
    MakeLogOfSize(LOG_SIZE_LIMIT);

    InitLog(m_path, LOG_DEBUG);
    WriteLog("test", __LINE__, LOG_DEBUG, "first line of the new file");

    EXPECT_EQ(fs::file_size(backup), LOG_SIZE_LIMIT);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("first line of the new file"), std::string::npos);
}

TEST_F(LogTest, LogOneByteBelowLimitIsAppendedTo)
{
    MakeLogOfSize(LOG_SIZE_LIMIT - 1);

    InitLog(m_path, LOG_DEBUG);
    WriteLog("test", __LINE__, LOG_DEBUG, "appended");

    EXPECT_FALSE(fs::exists(m_folder / "OrvaneTickets.log.Bak"));
    EXPECT_GT(fs::file_size(m_path), LOG_SIZE_LIMIT - 1);
}

TEST_F(LogTest, FailedRotationKeepsAppendingToTheLog)
{
    // A non-empty folder in the backup's place cannot be replaced by a rename.
    fs::create_directories(m_folder / "OrvaneTickets.log.Bak" / "blocker");
    MakeLogOfSize(LOG_SIZE_LIMIT);

    InitLog(m_path, LOG_DEBUG);
    WriteLog("test", __LINE__, LOG_DEBUG, "still here");

    // When the rename fails, the log keeps its old content and grows past the limit.
    EXPECT_GT(fs::file_size(m_path), LOG_SIZE_LIMIT);
    std::ifstream in(m_path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "old line");
}

TEST_F(LogTest, ConcurrentWritersProduceWholeLines)
{
    // 8 × 300 = 2400 lines are expected in all.
    constexpr int threads = 8;
    constexpr int linesPerThread = 300;
    InitLog(m_path, LOG_DEBUG);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
    {
        writers.emplace_back([t] {
            for (int i = 0; i < linesPerThread; ++i)
                WriteLog("test", __LINE__, LOG_INFO, "writer %d line %d %s", t, i,
                         "with some text to make interleaving visible");
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * linesPerThread));
    const std::regex form(R"(^\[[^\]]{24}\] \[\d+\] \[info\] writer (\d) line (\d+) )"
                          R"(with some text to make interleaving visible$)");
    // Each writer's line numbers must appear as 0, 1, 2 and so on, so lines are whole and each
    // thread's lines stay in order.
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, form)) << line;
        const int writer = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[writer]++);
    }
}

} // namespace
