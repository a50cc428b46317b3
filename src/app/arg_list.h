// The argument list: command-line tokens, or those of the ".cmd" file beside the program.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "base/admin_only_files.h"

// The verdict on the command file that the last BuildArgList passed over for its
// security; AdminOnly when none was.
extern TTrustVerdict IgnoredCommandFile;
extern wchar_t IgnoredCommandFilePath[MAX_PATH + 8];

// Longest token kept; longer ones are cut.
constexpr size_t MaxTokenLength = 519;
// Largest command file read, in bytes.
constexpr DWORD MaxCommandFileBytes = 65536;

// Splits `text` into tokens: each begins at a "/" or "-" and runs to the next blank or
// control character outside double quotes; quotes toggle quoting and are dropped; text
// between tokens is ignored. Calls `emit` with each token and its length (at most
// MaxTokenLength). Returns the number of tokens.
template <typename TEmit>
uint32_t ScanTokens(const wchar_t* text, TEmit emit);

// The text of the command file at `path` as UTF-16 (a heap block), or null when it is
// missing, empty, larger than MaxCommandFileBytes or cannot be read whole.
wchar_t* ReadCommandFile(const wchar_t* path);

// Fills ArgList and ArgCount from `commandLine`, or from the command file when the
// command line is empty and the file and its folder can be changed by nobody but the
// administrators and the system (IgnoredCommandFile says why one was not used). 0 or the
// system's error (ArgCount is then 0).
DWORD BuildArgList(const wchar_t* commandLine);
void FreeArgList();

// Sets RunningAsService, WinlogonDesktop and ProcessesOffAtStart from the process token
// and ArgList.
void ScanArguments();
// True when the process token's user is LocalSystem (S-1-5-18).
bool IsSystemAccount();
// True when the parent process is the service control manager ("services.exe" in the
// system directory).
bool IsStartedByServiceManager();

template <typename TEmit>
uint32_t ScanTokens(const wchar_t* text, TEmit emit)
{
    uint32_t count = 0;
    const wchar_t* at = text;
    for (;;) {
        while (*at && *at != L'/' && *at != L'-')
            ++at;
        if (!*at)
            return count;
        wchar_t token[MaxTokenLength + 1];
        size_t length = 0;
        bool quoted = false;
        for (; *at; ++at) {
            wchar_t c = *at;
            if (c == L'"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && c >= 1 && c <= 32)
                break;
            if (length < MaxTokenLength)
                token[length++] = c;
        }
        token[length] = L'\0';
        emit(token, length);
        ++count;
    }
}
