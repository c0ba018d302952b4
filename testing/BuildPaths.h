// The folders that CMake configured this build with, for the tests and the
// benchmarks: the checkout (master files, simulator data, schemas) and the
// build's program folder.
//
// They are compiled into BuildPaths.cpp alone: a folder in the flags of a
// test's own sources would make each of its objects differ from one clone to
// the next, and miss the compiler cache.
#pragma once

namespace buildpaths
{

// The checkout's root, without a trailing separator.
const char* SourceDir();

// The build folder that acts as the program folder.
const char* ProgramDir();

} // namespace buildpaths
