// For tests only, and reachable only from SafeSaveTest (as leveldb's
// env_posix_test_helper.h): the way SaveReplacing writes its new file.
#pragma once

class SafeSaveTest;

class SafeSaveTestHelper
{
private:
    friend class SafeSaveTest;

    // On Linux a file is written unnamed (O_TMPFILE) and named once whole, so
    // a killed save leaves nothing behind; file systems without unnamed files
    // (a Windows share, for one) and Windows get a named, locked temporary.
    // Tests turn the unnamed way off to try the other; it is on by default.
    static void SetUnnamedTemporaries(bool allowed);
};
