// For tests only: the way SaveReplacing writes its new file.
#pragma once

// On Linux a file is written unnamed (O_TMPFILE) and named once whole, so a
// killed save leaves nothing behind; file systems without unnamed files (a
// Windows share, for one) and Windows get a named, locked temporary. Tests
// turn the unnamed way off to try the other; it is on by default.
void SetUnnamedTemporaries(bool allowed);
