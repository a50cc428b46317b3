#include "ui/toolkit/message_box.h"

#include <cstdarg>
#include <cwchar>

#include "base/file_version_info.h"
#include "base/heap.h"
#include "base/safe_file.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "config/unattended.h"
#include "res/resource.h"

namespace {

constexpr size_t MessageCapacity = 1024;

struct TBoxStyle {
    UINT Flags;
    const wchar_t* English;
    const wchar_t* Czech;
};

const TBoxStyle BoxStyles[] = {
    {MB_ICONINFORMATION, L"", L""},
    {MB_ICONERROR, L"Error", L"Chyba"},
    {MB_ICONQUESTION | MB_YESNOCANCEL, L"Confirmation", L"Potvrzen\u00ED"},
    {MB_ICONQUESTION | MB_YESNO, L"Question", L"Dotaz"},
    {MB_ICONINFORMATION, L"Information", L"Informace"},
    {MB_ICONWARNING, L"Warning", L"Upozorn\u011Bn\u00ED"},
    {MB_ICONWARNING | MB_OKCANCEL, L"Request", L"Po\u017Eadavek"},
    {MB_ICONWARNING | MB_RETRYCANCEL, L"Warning", L"Upozorn\u011Bn\u00ED"},
};
constexpr UINT_PTR BoxStyleCount = sizeof(BoxStyles) / sizeof(BoxStyles[0]);

// 0 not decided yet, 1 English, 2 Czech. Written only on the user-interface thread.
int CaptionLanguage = 0;

bool Kernel32IsCzech()
{
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 14)
        return false;
    wcscpy(path + length, L"\\Kernel32.dll");
    void* block = ReadFileVersionInfo(path);
    if (!block)
        return false;
    bool czech = false;
    WORD* translation = nullptr;
    UINT translationBytes = 0;
    if (QueryFileVersionValue(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                              &translationBytes) &&
        translationBytes >= sizeof(WORD) * 2)
        czech = PRIMARYLANGID(translation[0]) == LANG_CZECH;
    HeapRelease(block);
    return czech;
}

}  // namespace

bool UseCzechCaptions()
{
    if (CaptionLanguage == 0)
        CaptionLanguage = Kernel32IsCzech() ? 2 : 1;
    return CaptionLanguage == 2;
}

int ShowMessageBox(HWND owner, UINT_PTR typeOrCaption, UINT_PTR messageOrText, ...)
{
    wchar_t caption[256];
    UINT flags = MB_ICONINFORMATION;
    if (typeOrCaption > BoxTextThreshold) {
        FormatText(caption, 256, L"%s", reinterpret_cast<const wchar_t*>(typeOrCaption));
    } else if (typeOrCaption < BoxStyleCount) {
        const TBoxStyle& style = BoxStyles[typeOrCaption];
        FormatText(caption, 256, L"%s", UseCzechCaptions() ? style.Czech : style.English);
        flags = style.Flags;
    } else if (!CopyResourceText(static_cast<uint32_t>(typeOrCaption), caption, 256)) {
        FormatText(caption, 256, L"%s", L"* CAPTION NOT LOADED *");
    }

    wchar_t message[MessageCapacity];
    if (messageOrText > BoxTextThreshold) {
        // A ready text is shown as it stands: a "%" in a path or a system text must
        // not be taken for a placeholder.
        FormatText(message, MessageCapacity, L"%s", reinterpret_cast<const wchar_t*>(messageOrText));
    } else {
        wchar_t format[MessageCapacity];
        if (!CopyResourceText(static_cast<uint32_t>(messageOrText), format, MessageCapacity))
            FormatText(format, MessageCapacity, L"%s", L"* MESSAGE TEXT NOT LOADED *");
        va_list args;
        va_start(args, messageOrText);
        FormatTextV(message, MessageCapacity, format, args);
        va_end(args);
    }
    if (IsUnattended()) {
        // Nobody is there to answer: the text goes to the error file, the answer is the
        // one that changes nothing (No, Cancel, or OK where that is the only button).
        AppendUnattendedProblem(message);
        UINT buttons = flags & MB_TYPEMASK;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL)
            return IDNO;
        if (buttons == MB_OKCANCEL || buttons == MB_RETRYCANCEL)
            return IDCANCEL;
        return IDOK;
    }
    return MessageBoxW(owner, message, caption, flags);
}

wchar_t* GetErrorText(DWORD code)
{
    constexpr DWORD Capacity = 256;
    wchar_t* text = static_cast<wchar_t*>(HeapAllocZero(Capacity * sizeof(wchar_t)));
    if (!text)
        return nullptr;
    // The program's own refusals say what was refused and why, not the system's words.
    if (code == SafeFileLinkRefused || code == SafeFileHardLinkRefused) {
        CopyResourceText(code == SafeFileLinkRefused ? IDS_LINK_REFUSED : IDS_HARD_LINK_REFUSED, text, Capacity);
        return text;
    }
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, Capacity, nullptr);
    if (length < 2 || length >= Capacity)
        length = static_cast<DWORD>(FormatText(text, Capacity, L"Error code 0x%08lX", code));
    text[length] = L'\0';
    if (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) {
        text[--length] = L'\0';
        if (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n'))
            text[--length] = L'\0';
    }
    return text;
}

void ShowCannotCreateFile(HWND owner, const wchar_t* path, DWORD error)
{
    wchar_t pattern[256];
    CopyResourceText(IDS_CANNOT_CREATE_FILE, pattern, 256);
    wchar_t message[MessageCapacity];
    int used = FormatText(message, MessageCapacity, pattern, path);
    if (used >= 0 && error != 0) {
        wchar_t* errorText = GetErrorText(error);
        FormatText(message + used, MessageCapacity - used, L"\n%s", errorText ? errorText : L"");
        HeapRelease(errorText);
    }
    ShowMessageBox(owner, BoxError, BoxText(message));
}
