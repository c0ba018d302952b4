/*
 * Hands out the folders that the build defines, as C strings.
 */
#include "BuildPaths.h"

namespace buildpaths
{

const char* SourceDir()
{
    return ORVANE_SOURCE_DIR;
}

const char* ProgramDir()
{
    return ORVANE_PROGRAM_DIR;
}

} // namespace buildpaths
