// What every fuzz target shares: a check that ends the run as a crash, so
// that libFuzzer keeps the input, and a reader that takes values from the
// fuzz input one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void FuzzFail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : FuzzFail(#condition, __FILE__, __LINE__))

// The fuzz input read from the front; an exhausted input reads as zeros and
// empty texts, so every decoding is total.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_used == m_size; }

    uint8_t Byte() { return Empty() ? 0 : m_data[m_used++]; }

    // The bytes up to the next separator (taken, not returned) or the end.
    std::string Until(char separator)
    {
        std::string text;
        while (!Empty())
        {
            const char c = static_cast<char>(m_data[m_used++]);
            if (c == separator)
                break;
            text.push_back(c);
        }
        return text;
    }

    std::string Rest()
    {
        std::string text(reinterpret_cast<const char*>(m_data) + m_used, m_size - m_used);
        m_used = m_size;
        return text;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
};
