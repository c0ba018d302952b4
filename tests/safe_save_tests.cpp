#include "SafeSave.h"
#include "SafeSaveTestHelper.h"

#include "NewFile.h"
#include "ProgramFolders.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;
using testfolder::ReadFile;
using testfolder::WriteFile;

// Every test runs with unnamed temporaries where the system has them, and
// with named ones, as on file systems without. Outside the unnamed
// namespace: the helper's switch is its friend's alone.
class SafeSaveTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        SafeSaveTestHelper::SetUnnamedTemporaries(GetParam());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        SafeSaveTestHelper::SetUnnamedTemporaries(true);
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_folder);
    }

    const fs::path m_folder = testfolder::ProgramFolder() / "safe-save-test";
    const fs::path m_target = m_folder / "Config.xml";
};

namespace
{

TEST_P(SafeSaveTest, NewAndReplacedFilesLeaveNoTemporary)
{
    for (const Durability durability : {Durability::Normal, Durability::Synced})
    {
        fs::remove(m_target);
        ASSERT_TRUE(SaveReplacing(m_target.string(), "first", durability));
        ASSERT_TRUE(SaveReplacing(m_target.string(), "second", durability));
        EXPECT_EQ(ReadFile(m_target), "second");
        EXPECT_EQ(testfolder::FileNames(m_folder), std::vector<std::string>{"Config.xml"});
    }
}

TEST_P(SafeSaveTest, FailedSaveLeavesTheOldFileAndNoTemporary)
{
    // A folder in the target's place cannot be replaced by a file.
    fs::create_directories(m_folder / "ticket.jdf");
    EXPECT_FALSE(SaveReplacing((m_folder / "ticket.jdf").string(), "new", Durability::Normal));
    EXPECT_FALSE(SaveReplacing((m_folder / "missing" / "ticket.jdf").string(), "new", Durability::Normal));
    EXPECT_EQ(testfolder::FileNames(m_folder), std::vector<std::string>{"ticket.jdf"});
}

TEST_P(SafeSaveTest, FailedSaveTellsTheSystemsReason)
{
#ifdef _WIN32
    const unsigned long folderInPlace = ERROR_ACCESS_DENIED, missingFolder = ERROR_PATH_NOT_FOUND;
#else
    const unsigned long folderInPlace = EISDIR, missingFolder = ENOENT;
#endif
    fs::create_directories(m_folder / "ticket.jdf");
    const std::vector<std::pair<fs::path, unsigned long>> cases = {
        {m_folder / "ticket.jdf", folderInPlace},
        {m_folder / "missing" / "ticket.jdf", missingFolder},
    };
    for (const auto& [path, expected] : cases)
    {
        unsigned long error = 0;
        EXPECT_FALSE(SaveReplacing(path.string(), "new", Durability::Normal, &error));
        EXPECT_EQ(error, expected) << path;
    }
    unsigned long untouched = 12345;
    EXPECT_TRUE(SaveReplacing(m_target.string(), "new", Durability::Normal, &untouched));
    EXPECT_EQ(untouched, 12345u) << "a save that works reports nothing";
}

// Another process's start cleans the folder while saves run; it must never
// take a temporary before it is in place, or the save would fail.
TEST_P(SafeSaveTest, CleanerNeverTakesATemporaryBeforeItIsInPlace)
{
    std::atomic<bool> saving{true};
    std::thread cleaner([&] {
        while (saving)
            RemoveStaleTemporaries(m_folder.string());
    });
    int failed = 0;
    const int saves = 300;
    for (int i = 0; i < saves; ++i)
        failed += SaveReplacing(m_target.string(), std::to_string(i), Durability::Normal) ? 0 : 1;
    saving = false;
    cleaner.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ReadFile(m_target), std::to_string(saves - 1));
    EXPECT_EQ(testfolder::FileNames(m_folder), std::vector<std::string>{"Config.xml"});
}

// Only the temporaries of saves that ended go: one that a running save
// still writes is locked (open without sharing on Windows), and no other
// file is touched.
TEST_P(SafeSaveTest, StaleTemporariesGoButLockedAndOtherFilesStay)
{
    const std::vector<std::string> stale = {".orvane-4242-0.tmp", ".orvane-1-17.tmp"};
    const std::vector<std::string> kept = {".orvane-notes.tmp", "VP_x.jdf.tmp", "orvane-1-2.tmp",
                                           ".orvane-1-2.tmp.jdf", "VP_Office.jdf"};
    for (const std::string& name : stale)
        WriteFile(m_folder / name, "partial");
    for (const std::string& name : kept)
        WriteFile(m_folder / name, "keep");
    // A save in progress with a named temporary.
    Platform::NewFile busy((m_folder / "VP_Office.jdf").string(), false);
    ASSERT_TRUE(busy.Write("being written"));
    std::vector<std::string> expected;
    for (const std::string& name : testfolder::FileNames(m_folder))
        if (std::find(stale.begin(), stale.end(), name) == stale.end())
            expected.push_back(name);
    ASSERT_EQ(expected.size(), kept.size() + 1) << "the save's temporary is missing";

    RemoveStaleTemporaries(m_folder.string());

    EXPECT_EQ(testfolder::FileNames(m_folder), expected);
    ASSERT_TRUE(busy.Place());
    EXPECT_TRUE(busy.Close());
    EXPECT_EQ(ReadFile(m_folder / "VP_Office.jdf"), "being written");
}

#ifndef _WIN32

mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A child process, killed and reaped when this goes out of scope.
struct StoppedAtExit
{
    pid_t child;
    ~StoppedAtExit()
    {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
};

TEST_P(SafeSaveTest, ReplacementKeepsThePermissionsOfTheFileItReplaces)
{
    for (const mode_t mode : {0600, 0640, 0604, 0666, 0700})
    {
        SCOPED_TRACE(mode);
        WriteFile(m_target, "old");
        ASSERT_EQ(chmod(m_target.c_str(), mode), 0);
        for (const Durability durability : {Durability::Normal, Durability::Synced})
        {
            ASSERT_TRUE(SaveReplacing(m_target.string(), "new", durability));
            EXPECT_EQ(ReadFile(m_target), "new");
            EXPECT_EQ(ModeOf(m_target), mode);
        }
    }
    EXPECT_EQ(testfolder::FileNames(m_folder), std::vector<std::string>{"Config.xml"});
}

TEST_P(SafeSaveTest, NewFileGetsTheUsualPermissions)
{
    ASSERT_TRUE(SaveReplacing(m_target.string(), "new", Durability::Normal));
    EXPECT_EQ(ModeOf(m_target), 0666 & ~CurrentUmask());
}

// A private file must never be readable by others, not even as the
// temporary that is being written: a child writes a large file while the
// test watches the temporary appear.
TEST_P(SafeSaveTest, TemporaryIsNeverMoreOpenThanTheFileItReplaces)
{
    WriteFile(m_target, "secret");
    ASSERT_EQ(chmod(m_target.c_str(), 0600), 0);
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The writer never outlives the test program, whatever ends it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string big(512 << 20, 'x');
        while (getppid() == parent)
            SaveReplacing(m_target.string(), big, Durability::Normal);
        _exit(0);
    }
    // An unnamed temporary is named only for its last moment, after it took
    // the replaced file's mode: it is seldom seen, and need not be.
    const bool unnamed = GetParam();
    int seen = 0;
    {
        // Stopped however this block ends, a thrown exception included.
        const StoppedAtExit writer{child};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(unnamed ? 3 : 20);
        while (seen < 20 && std::chrono::steady_clock::now() < deadline)
        {
            for (const std::string& name : testfolder::FileNames(m_folder))
            {
                struct stat info {};
                if (name == "Config.xml" || stat((m_folder / name).c_str(), &info) != 0)
                    continue;
                ++seen;
                EXPECT_EQ(info.st_mode & 077, 0u) << name << " is readable by others";
            }
        }
    }
    if (!unnamed)
    {
        EXPECT_GT(seen, 0) << "the temporary was never seen";
    }
    EXPECT_EQ(ModeOf(m_target), 0600u);
}

TEST_P(SafeSaveTest, SaveIntoReadOnlyFolderLeavesTheOldFile)
{
    WriteFile(m_target, "old");
    ASSERT_EQ(chmod(m_folder.c_str(), 0500), 0);
    if (access(m_folder.c_str(), W_OK) == 0)
        GTEST_SKIP() << "running as root: a read-only folder is still writable";
    EXPECT_FALSE(SaveReplacing(m_target.string(), "new", Durability::Synced));
    EXPECT_EQ(ReadFile(m_target), "old");
}

// A link of the temporaries' pattern is neither followed nor removed.
TEST_P(SafeSaveTest, StaleTemporaryLinksStay)
{
    WriteFile(m_folder / "VP_Office.jdf", "keep");
    fs::create_symlink(m_folder / "VP_Office.jdf", m_folder / ".orvane-5-5.tmp");

    RemoveStaleTemporaries(m_folder.string());

    EXPECT_EQ(testfolder::FileNames(m_folder), (std::vector<std::string>{".orvane-5-5.tmp", "VP_Office.jdf"}));
    EXPECT_EQ(ReadFile(m_folder / "VP_Office.jdf"), "keep");
}

struct Account
{
    uid_t user;
    gid_t group;
};

// The type, mode and owner of path itself; a link is not followed.
std::tuple<mode_t, uid_t, gid_t> TypeModeOwner(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return {info.st_mode, info.st_uid, info.st_gid};
}

// Saves "new" at target as account: in this process when that is the test's
// own user, else in a child that gives up root's rights first.
bool SaveAs(const Account& account, const fs::path& target,
            Platform::FileAccess access = Platform::FileAccess::Usual)
{
    const auto save = [&] { return SaveReplacing(target.string(), "new", Durability::Normal, nullptr, access); };
    if (account.user == geteuid())
        return save();
    const pid_t child = fork();
    if (child == 0)
    {
        const bool dropped =
            setgroups(0, nullptr) == 0 && setgid(account.group) == 0 && setuid(account.user) == 0;
        _exit(dropped && save() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A link at the target's name is replaced like a missing file: the new file
// belongs to whoever saves it, with the usual mode, and takes nothing from
// what the link points to, which stays as it was. Root saves over links to
// /dev/null and to another user's private file; so does an unprivileged user
// when the test runs as root, in a folder of its own.
TEST_P(SafeSaveTest, LinkAtTheTargetsNameIsReplacedLikeAMissingFile)
{
    const Account self{geteuid(), getegid()};
    std::vector<std::pair<Account, fs::path>> savers = {{self, m_folder}};
    const passwd* nobody = getpwnam("nobody");
    std::string ownFolder = (fs::temp_directory_path() / "orvane-save-XXXXXX").string();
    if (self.user == 0 && nobody)
    {
        ASSERT_NE(mkdtemp(ownFolder.data()), nullptr);
        ASSERT_EQ(chown(ownFolder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        savers.push_back({{nobody->pw_uid, nobody->pw_gid}, ownFolder});
    }
    for (const auto& [saver, folder] : savers)
    {
        SCOPED_TRACE(saver.user);
        // Another user's file where root runs the test: the unprivileged
        // user's for root, root's for the unprivileged user.
        const fs::path privateFile = folder / "private";
        WriteFile(privateFile, "secret");
        ASSERT_EQ(chmod(privateFile.c_str(), 0600), 0);
        if (self.user == 0 && nobody)
        {
            const Account other = saver.user == 0 ? Account{nobody->pw_uid, nobody->pw_gid} : self;
            ASSERT_EQ(chown(privateFile.c_str(), other.user, other.group), 0);
        }
        for (const fs::path& pointedTo : {fs::path("/dev/null"), privateFile})
        {
            SCOPED_TRACE(pointedTo);
            const fs::path target = folder / "VP_Office.jdf";
            fs::remove(target);
            fs::create_symlink(pointedTo, target);
            const auto pointedToBefore = TypeModeOwner(pointedTo);

            ASSERT_TRUE(SaveAs(saver, target));

            EXPECT_EQ(TypeModeOwner(target),
                      std::make_tuple(mode_t(S_IFREG | (0666 & ~CurrentUmask())), saver.user, saver.group));
            EXPECT_EQ(ReadFile(target), "new");
            EXPECT_EQ(TypeModeOwner(pointedTo), pointedToBefore);
        }
        EXPECT_EQ(ReadFile(privateFile), "secret");
    }
    if (savers.size() > 1)
        fs::remove_all(ownFolder);
}

// A private file (one that holds the server password) is the user's alone
// whatever was at its name, even under a umask that opens new files to
// all: only a replaced file's stricter mode survives. The test's own user
// saves, and an unprivileged one in a folder of its own when the test runs
// as root.
TEST_P(SafeSaveTest, PrivateFileIsTheUsersAloneWhateverWasThere)
{
    struct Case
    {
        const char* what;
        std::optional<mode_t> existing; // a regular file of this mode; none: see link
        bool link;                      // a link to another file at the name
        mode_t saved;
    };
    const Case cases[] = {
        {"new file", std::nullopt, false, 0600},
        {"a link to an open file", std::nullopt, true, 0600},
        {"0644 file", 0644, false, 0600},
        {"0666 file", 0666, false, 0600},
        {"0640 file", 0640, false, 0600},
        {"0700 file", 0700, false, 0600},
        {"0600 file", 0600, false, 0600},
        {"0400 file", 0400, false, 0400},
    };
    const Account self{geteuid(), getegid()};
    std::vector<std::pair<Account, fs::path>> savers = {{self, m_folder}};
    const passwd* nobody = getpwnam("nobody");
    std::string ownFolder = (fs::temp_directory_path() / "orvane-private-XXXXXX").string();
    if (self.user == 0 && nobody)
    {
        ASSERT_NE(mkdtemp(ownFolder.data()), nullptr);
        ASSERT_EQ(chown(ownFolder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        savers.push_back({{nobody->pw_uid, nobody->pw_gid}, ownFolder});
    }
    // Put back however the test ends.
    const struct UmaskAtExit
    {
        mode_t was;
        ~UmaskAtExit() { umask(was); }
    } umaskAtExit{umask(0)};
    for (const auto& [saver, folder] : savers)
    {
        SCOPED_TRACE(saver.user);
        const fs::path target = folder / "Config.xml";
        const fs::path other = folder / "shared.xml";
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            fs::remove(target);
            if (c.existing)
            {
                WriteFile(target, "old");
                ASSERT_EQ(chmod(target.c_str(), *c.existing), 0);
                ASSERT_EQ(chown(target.c_str(), saver.user, saver.group), 0);
            }
            if (c.link)
            {
                WriteFile(other, "shared");
                ASSERT_EQ(chmod(other.c_str(), 0644), 0);
                fs::create_symlink(other, target);
            }
            ASSERT_TRUE(SaveAs(saver, target, Platform::FileAccess::Private));
            EXPECT_EQ(TypeModeOwner(target), std::make_tuple(mode_t(S_IFREG | c.saved), saver.user, saver.group));
            if (c.link)
            {
                EXPECT_EQ(ModeOf(other), 0644u);
                EXPECT_EQ(ReadFile(other), "shared");
            }
        }
        // A file that is not private keeps the umask's mode.
        fs::remove(target);
        ASSERT_TRUE(SaveAs(saver, target));
        EXPECT_EQ(ModeOf(target), 0666u);
    }
    if (savers.size() > 1)
        fs::remove_all(ownFolder);
}

#endif

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeSaveTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Unnamed" : "Named");
                         });

} // namespace
