#include "NexiloNetShared.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace NexiloNet
{

namespace
{

std::mutex s_statsMutex;
Stats s_stats;

} // namespace

bool RemoteHostsAllowed()
{
    const char* setting = std::getenv("NEXILO_ALLOW_REMOTE_HOSTS");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
}

void RecordConnectFailure(int error)
{
    std::lock_guard<std::mutex> lock(s_statsMutex);
    s_stats.lastConnectError = error;
}

std::optional<int32_t> StatusOf(const Json& reply)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto status = reply.find("status");
    if (status == reply.end() || !status->is_number_integer())
        return std::nullopt;
    const auto value = status->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<std::string> ReadText(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    std::string text = value.get<std::string>();
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    return text;
}

#ifdef _WIN32
std::string HandedOutText(const std::string& text)
{
    const UINT codePage = GetACP();
    // Best-fit mappings are not taken (they would turn a character the code
    // page lacks into a look-alike); the UTF-8 code page allows no such flag
    // and holds every text as it is.
    if (text.empty() || codePage == CP_UTF8)
        return text;
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wideLength);
    const int narrowLength = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                                 nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, narrow.data(), narrowLength,
                        nullptr, nullptr);
    return narrow;
}
#else
std::string HandedOutText(const std::string& text)
{
    return text;
}
#endif

char* CopyText(const std::string& text)
{
    std::string handedOut;
    try
    {
        handedOut = HandedOutText(text);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    auto* copy = static_cast<char*>(std::malloc(handedOut.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, handedOut.c_str(), handedOut.size() + 1);
    return copy;
}

char** CopyTexts(const std::vector<std::string>& texts)
{
    auto** array = static_cast<char**>(std::calloc(texts.size() + 1, sizeof(char*)));
    for (std::size_t i = 0; array != nullptr && i < texts.size(); ++i)
    {
        array[i] = CopyText(texts[i]);
        if (array[i] == nullptr)
        {
            for (std::size_t k = 0; k < i; ++k)
                std::free(array[k]);
            std::free(array);
            array = nullptr;
        }
    }
    return array;
}

void FreeTexts(char** texts, std::size_t count)
{
    for (std::size_t i = 0; texts != nullptr && i < count; ++i)
        std::free(texts[i]);
    std::free(texts);
}

void CountConnectAttempt()
{
    std::lock_guard<std::mutex> lock(s_statsMutex);
    ++s_stats.connectAttempts;
}

Stats GetStats()
{
    std::lock_guard<std::mutex> lock(s_statsMutex);
    return s_stats;
}

} // namespace NexiloNet
