#include "ui/save_log.h"

#include <commdlg.h>
#include <commctrl.h>
#include <climits>
#include <cwchar>

#include "config/settings.h"
#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_buffer.h"
#include "ui/dialog_helpers.h"
#include "ui/message_box.h"
#include "ui/open_log.h"
#include "ui/row_text.h"

namespace {

constexpr uint32_t StringSaveTitle = 36;
constexpr uint32_t StringSaveFilter = 37;

UINT_PTR CALLBACK CentreHook(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
        CenterWindow(GetParent(dialog));
    return 0;
}

// A string-table text with a second terminator, as pair lists need.
void CopyResource(uint32_t id, wchar_t* out, size_t capacity)
{
    CopyResourceText(id, out, capacity - 1);
    out[wcslen(out) + 1] = L'\0';
}

DWORD WriteBytes(HANDLE file, const void* bytes, size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(file, at, chunk, &written, nullptr))
            return GetLastError();
        if (written != chunk)
            return ERROR_WRITE_FAULT;
        at += chunk;
        count -= chunk;
    }
    return 0;
}

// The file's bytes: ANSI when the code page holds every character, else UTF-8 with a
// byte-order mark. Null when out of memory.
char* EncodeText(const wchar_t* text, size_t units, size_t* bytes)
{
    if (units > INT_MAX / 4)
        return nullptr;
    int length = static_cast<int>(units);
    BOOL lossy = FALSE;
    int ansiBytes = length ? WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, length, nullptr, 0, nullptr,
                                                 &lossy)
                           : 0;
    UINT codePage = CP_ACP;
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    size_t prefix = 0;
    int needed = ansiBytes;
    if (lossy || (length && ansiBytes == 0)) {
        codePage = CP_UTF8;
        flags = 0;
        prefix = 3;
        needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    }
    char* out = static_cast<char*>(HeapAllocZero(prefix + static_cast<size_t>(needed) + 1));
    if (!out)
        return nullptr;
    if (prefix)
        memcpy(out, "\xEF\xBB\xBF", 3);
    if (length)
        WideCharToMultiByte(codePage, flags, text, length, out + prefix, needed, nullptr, nullptr);
    *bytes = prefix + static_cast<size_t>(needed);
    return out;
}

}  // namespace

bool ChooseSaveFileName(HWND owner, wchar_t* name)
{
    wchar_t title[256];
    wchar_t filter[258];
    CopyResource(StringSaveTitle, title, 256);
    CopyResource(StringSaveFilter, filter, 258);
    for (wchar_t* at = filter; *at; ++at)
        if (*at == L'|')
            *at = L'\0';
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrInitialDir = Settings.SaveInitialDir[0] ? Settings.SaveInitialDir : nullptr;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = L"txt";
    dialog.lpfnHook = CentreHook;
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_PATHMUSTEXIST | OFN_EXPLORER |
                   OFN_ENABLESIZING;
    if (!GetSaveFileNameW(&dialog))
        return false;
    const wchar_t* slash = wcsrchr(name, L'\\');
    size_t folder = slash ? static_cast<size_t>(slash - name) : 0;
    if (folder > 259)
        folder = 259;
    wmemcpy(Settings.SaveInitialDir, name, folder);
    Settings.SaveInitialDir[folder] = L'\0';
    return true;
}

DWORD WriteLogFile(HWND list, uint32_t mask, const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    TTextBuffer text;
    wchar_t* header = GetHeaderText(mask);
    if (header)
        text.Append(header);
    HeapRelease(header);
    text.Append(L"\r\n");
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    DWORD result = header ? 0 : ERROR_NOT_ENOUGH_MEMORY;
    for (int row = 0; row < rows && result == 0; ++row) {
        wchar_t* rowText = GetRowText(list, row, mask);
        if (!rowText) {
            result = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        text.Append(rowText);
        text.Append(L"\r\n");
        HeapRelease(rowText);
    }
    if (result == 0 && text.OutOfMemory())
        result = ERROR_NOT_ENOUGH_MEMORY;
    size_t bytes = 0;
    char* encoded = result == 0 ? EncodeText(text.Get(), text.Size(), &bytes) : nullptr;
    if (result == 0 && !encoded)
        result = ERROR_NOT_ENOUGH_MEMORY;
    if (result == 0)
        result = WriteBytes(file, encoded, bytes);
    HeapRelease(encoded);
    if (result == 0 && !FlushFileBuffers(file))
        result = GetLastError();
    if (!CloseHandle(file) && result == 0)
        result = GetLastError();
    return result;
}

void SaveLogToFile(HWND owner, HWND list, uint32_t mask)
{
    wchar_t name[MAX_PATH] = L"Vantrel.txt";
    if (!ChooseSaveFileName(owner, name))
        return;
    // A name in the program's own log format keeps every field; any other is text.
    DWORD result = IsLogFileName(name) ? SaveRowsAsLogFile(list, name) : WriteLogFile(list, mask, name);
    if (result != 0)
        ShowCannotCreateFile(owner, name, result);
}
