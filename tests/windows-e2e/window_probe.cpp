// Lists the controls of another program's top-level window for the
// end-to-end test of the Windows program under Wine, where the
// accessibility interface of the desktop does not reach: one line per
// control, "class<TAB>left<TAB>top<TAB>right<TAB>bottom<TAB>enabled<TAB>text",
// in screen coordinates, the text in UTF-8 with "\\", "\n" and "\t" for a
// backslash, a line break and a tab. A list view's rows follow its line, one
// line each in the same form with the class "Row", the row's place and the
// texts of its cells separated by "\t".
//
//   window_probe.exe "<window title>"     exit 1 when no such window is shown
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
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

// Memory in another process, which a list view's messages must point to.
class RemoteBlock
{
public:
    RemoteBlock(HANDLE process, size_t size)
        : m_process(process), m_address(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE))
    {
    }
    ~RemoteBlock()
    {
        if (m_address)
            VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    char* At(size_t offset) const { return static_cast<char*>(m_address) + offset; }
    bool Write(size_t offset, const void* data, size_t size) const
    {
        return WriteProcessMemory(m_process, At(offset), data, size, nullptr);
    }
    bool Read(size_t offset, void* data, size_t size) const
    {
        return ReadProcessMemory(m_process, At(offset), data, size, nullptr);
    }
    bool Valid() const { return m_address != nullptr; }

private:
    HANDLE m_process;
    void* m_address;
};

// The rows of a list view of another process: LVM_GETITEMRECT and
// LVM_GETITEMTEXTW, whose records lie in that process.
void PrintRows(HWND list)
{
    constexpr int TEXT_LENGTH = 1024;
    constexpr size_t TEXT_AT = sizeof(LVITEMW), RECT_AT = TEXT_AT + TEXT_LENGTH * sizeof(wchar_t);
    DWORD id = 0;
    GetWindowThreadProcessId(list, &id);
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (process == nullptr)
        return;
    {
        const RemoteBlock block(process, RECT_AT + sizeof(RECT));
        const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
        const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; block.Valid() && row < rows; ++row)
        {
            RECT box{LVIR_BOUNDS, 0, 0, 0};
            block.Write(RECT_AT, &box, sizeof box);
            SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(block.At(RECT_AT)));
            block.Read(RECT_AT, &box, sizeof box);
            MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&box), 2);
            std::string cells;
            for (int column = 0; column < columns; ++column)
            {
                LVITEMW item{};
                item.iSubItem = column;
                item.pszText = reinterpret_cast<wchar_t*>(block.At(TEXT_AT));
                item.cchTextMax = TEXT_LENGTH;
                block.Write(0, &item, sizeof item);
                const auto length = static_cast<size_t>(
                    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(block.At(0))));
                std::wstring text(std::min<size_t>(length, TEXT_LENGTH - 1), L'\0');
                block.Read(TEXT_AT, text.data(), text.size() * sizeof(wchar_t));
                cells += (column ? "\\t" : "") + Escaped(Utf8(text));
            }
            std::printf("Row\t%ld\t%ld\t%ld\t%ld\t1\t%s\n", box.left, box.top, box.right, box.bottom,
                        cells.c_str());
        }
    }
    CloseHandle(process);
}

BOOL CALLBACK Visit(HWND window, LPARAM)
{
    if (!IsWindowVisible(window))
        return TRUE;
    PrintControl(window);
    wchar_t name[256];
    GetClassNameW(window, name, 256);
    if (std::wstring(name) == WC_LISTVIEWW)
        PrintRows(window);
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
