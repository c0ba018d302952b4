// The program's icon as PNG data built into the executable, in every size
// that resources/icon holds; the source is generated from those files.
#pragma once

#include <cstddef>

struct EmbeddedIcon
{
    const unsigned char* data;
    std::size_t size;
};

extern const EmbeddedIcon PROGRAM_ICONS[];
extern const unsigned PROGRAM_ICON_COUNT;
