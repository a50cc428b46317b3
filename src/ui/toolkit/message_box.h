// Message boxes with the program's built-in captions, and the texts of system errors.
#pragma once
#include <windows.h>
#include <cstdint>

// Message-box types: caption, icon and buttons come from the type.
constexpr UINT_PTR BoxInformationPlain = 0;
constexpr UINT_PTR BoxError = 1;
constexpr UINT_PTR BoxConfirmation = 2;  // Yes, No, Cancel
constexpr UINT_PTR BoxQuestion = 3;      // Yes, No
constexpr UINT_PTR BoxInformation = 4;
constexpr UINT_PTR BoxWarning = 5;
constexpr UINT_PTR BoxRequest = 6;       // OK, Cancel
constexpr UINT_PTR BoxRetry = 7;         // Retry, Cancel

// Values above this are texts, at or below it numbers.
constexpr UINT_PTR BoxTextThreshold = 0x10000;

inline UINT_PTR BoxText(const wchar_t* text)
{
    return reinterpret_cast<UINT_PTR>(text);
}

// Shows a message box. `typeOrCaption` is a type (above) or, as BoxText, a caption of
// its own (with the information icon); a type above 11 takes the string-table entry of
// that number as caption. `messageOrText` is a string-table number, whose text is
// filled with the arguments printf-style, or, as BoxText, a ready text shown as it is.
// Returns MessageBoxW's result.
int ShowMessageBox(HWND owner, UINT_PTR typeOrCaption, UINT_PTR messageOrText, ...);

// The system's text for an error code (inserts ignored), without its final line
// break; "Error code 0x%08lX" when the system has none. The caller frees it with
// HeapRelease. Null only when out of memory.
wchar_t* GetErrorText(DWORD code);

// True when message boxes use the Czech captions (decided once, from the language of
// Kernel32.dll's version resource).
bool UseCzechCaptions();

// 'Cannot create the file "<path>".', followed by the system's text for `error` when
// it is not 0, as an error box.
void ShowCannotCreateFile(HWND owner, const wchar_t* path, DWORD error);
