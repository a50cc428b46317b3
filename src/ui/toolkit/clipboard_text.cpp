#include "ui/toolkit/clipboard_text.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "base/heap.h"
#include "res/resource.h"
#include "ui/toolkit/message_box.h"

namespace {

// A movable global block holding `bytes` bytes of `data`; null without memory.
HGLOBAL GlobalCopy(const void* data, size_t bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block)
        return nullptr;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return nullptr;
    }
    memcpy(target, data, bytes);
    GlobalUnlock(block);
    return block;
}

// The text in the system's code page, with its terminator, as a global block.
HGLOBAL AnsiCopy(const wchar_t* text, size_t units)
{
    if (units > static_cast<size_t>(INT_MAX))
        return nullptr;
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    char* ansi = static_cast<char*>(HeapAllocZero(static_cast<size_t>(bytes) + 1));
    if (!ansi)
        return nullptr;
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), ansi, bytes, nullptr, nullptr);
    HGLOBAL block = GlobalCopy(ansi, static_cast<size_t>(bytes) + 1);
    HeapRelease(ansi);
    return block;
}

}  // namespace

DWORD PutTextOnClipboard(HWND owner, const wchar_t* text, size_t units, bool withAnsi)
{
    if (units >= SIZE_MAX / sizeof(wchar_t) - 1)
        return ERROR_NOT_ENOUGH_MEMORY;
    HGLOBAL unicodeBlock = GlobalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(wchar_t));
    if (wchar_t* target = unicodeBlock ? static_cast<wchar_t*>(GlobalLock(unicodeBlock)) : nullptr) {
        memcpy(target, text, units * sizeof(wchar_t));
        target[units] = L'\0';
        GlobalUnlock(unicodeBlock);
    } else if (unicodeBlock) {
        GlobalFree(unicodeBlock);
        unicodeBlock = nullptr;
    }
    HGLOBAL ansiBlock = withAnsi && unicodeBlock ? AnsiCopy(text, units) : nullptr;
    DWORD result = 0;
    // Without memory for the code-page copy the Unicode text still goes: it holds all.
    if (!unicodeBlock) {
        result = ERROR_NOT_ENOUGH_MEMORY;
    } else if (!OpenClipboard(owner)) {
        result = GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
    } else {
        EmptyClipboard();
        // The clipboard owns a block it took; a block it refused is still ours.
        if (SetClipboardData(CF_UNICODETEXT, unicodeBlock))
            unicodeBlock = nullptr;
        else
            result = GetLastError() ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
        if (ansiBlock && SetClipboardData(CF_TEXT, ansiBlock))
            ansiBlock = nullptr;
        CloseClipboard();
    }
    if (unicodeBlock)
        GlobalFree(unicodeBlock);
    if (ansiBlock)
        GlobalFree(ansiBlock);
    return result;
}

void CopyTextOrSayWhy(HWND owner, const wchar_t* text, size_t units, bool withAnsi)
{
    DWORD result = PutTextOnClipboard(owner, text, units, withAnsi);
    if (result == 0)
        return;
    wchar_t* reason = GetErrorText(result);
    ShowMessageBox(owner, BoxError, IDS_CLIPBOARD_FAILED, reason ? reason : L"");
    HeapRelease(reason);
}
