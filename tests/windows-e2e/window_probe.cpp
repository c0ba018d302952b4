// Lists the controls of another program's top-level window for the
// end-to-end test of the Windows program under Wine, where the
// accessibility interface of the desktop does not reach: one line per
// control, "class<TAB>left<TAB>top<TAB>right<TAB>bottom<TAB>enabled<TAB>text",
// in screen coordinates, the text in UTF-8 with "\\", "\n" and "\t" for a
// backslash, a line break and a tab.
//
//   window_probe.exe "<window title>"     exit 1 when no such window is shown
#include <windows.h>

#include <cstdio>
#include <string>

namespace
{

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

// The text through WM_GETTEXT, which other processes' controls answer too.
std::wstring TextOf(HWND window)
{
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(copied));
    return text;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c != '\r')
            out += c;
    }
    return out;
}

void PrintControl(HWND window)
{
    wchar_t name[256];
    GetClassNameW(window, name, 256);
    RECT box;
    GetWindowRect(window, &box);
    std::printf("%s\t%ld\t%ld\t%ld\t%ld\t%d\t%s\n", Utf8(name).c_str(), box.left, box.top, box.right, box.bottom,
                IsWindowEnabled(window) ? 1 : 0, Escaped(Utf8(TextOf(window))).c_str());
}

BOOL CALLBACK Visit(HWND window, LPARAM)
{
    if (IsWindowVisible(window))
        PrintControl(window);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: window_probe.exe \"<window title>\"\n");
        return 2;
    }
    const HWND top = FindWindowW(nullptr, argv[1]);
    if (top == nullptr || !IsWindowVisible(top))
        return 1;
    PrintControl(top);
    EnumChildWindows(top, Visit, 0);
    return 0;
}
