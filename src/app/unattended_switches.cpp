#include "app/unattended_switches.h"

#include <cwchar>

#include "base/resource_string.h"
#include "base/text_format.h"
#include "config/startup_state.h"
#include "config/unattended.h"
#include "res/resource.h"
#include "ui/toolkit/message_box.h"

namespace {

// Matches a prefix, ignoring case, and points `value` at the rest of the argument itself, not at a
// copy: "/RunTime:30" yields "30". A switch that takes no value needs its caller to check that the
// rest is empty.
bool IsSwitch(const wchar_t* argument, const wchar_t* name, const wchar_t** value)
{
    if (argument[0] != L'/' && argument[0] != L'-')
        return false;
    size_t length = wcslen(name);
    if (_wcsnicmp(argument + 1, name, length) != 0)
        return false;
    *value = argument + 1 + length;
    return true;
}

// Whole seconds, decimal digits only, from 1 to MaxRunSeconds.
bool ParseSeconds(const wchar_t* text, uint32_t* seconds)
{
    if (!*text)
        return false;
    uint64_t value = 0;
    for (const wchar_t* at = text; *at; ++at) {
        if (*at < L'0' || *at > L'9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*at - L'0');
        // Checked after each digit, so the sum cannot overflow however long the text is. Leading
        // zeros are accepted: "007" gives 7.
        if (value > MaxRunSeconds)
            return false;
    }
    if (value == 0)
        return false;
    *seconds = static_cast<uint32_t>(value);
    return true;
}

// Hands back the error it was given, so that a caller can format the message and fail in one
// statement.
DWORD Refuse(DWORD error, uint32_t stringId, const wchar_t* argument, wchar_t* problem, size_t capacity)
{
    wchar_t pattern[256];
    CopyResourceText(stringId, pattern, 256);
    FormatText(problem, capacity, pattern, argument);
    return error;
}

// The save file as a full path whose folder exists.
DWORD TakeSavePath(const wchar_t* value, const wchar_t* argument, wchar_t* problem, size_t capacity)
{
    if (!*value)
        return Refuse(ERROR_INVALID_PARAMETER, IDS_SAVEAS_EMPTY, argument, problem, capacity);
    wchar_t full[MAX_PATH];
    wchar_t* name = nullptr;
    DWORD length = GetFullPathNameW(value, MAX_PATH, full, &name);
    // A path that ends in a backslash has no file part and is refused like an empty name; so is a
    // full path too long for the buffer.
    if (length == 0 || length >= MAX_PATH || !name || !*name)
        return Refuse(ERROR_INVALID_PARAMETER, IDS_SAVEAS_EMPTY, argument, problem, capacity);
    wchar_t folder[MAX_PATH];
    // The folder keeps its trailing backslash: for "C:\logs\run.log" the length is 8, giving
    // "C:\logs\". A file in a drive's root is thus checked against "C:\", not "C:", which would
    // mean the current folder on that drive.
    size_t folderLength = static_cast<size_t>(name - full);
    wmemcpy(folder, full, folderLength);
    folder[folderLength] = L'\0';
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse(ERROR_PATH_NOT_FOUND, IDS_SAVEAS_NO_FOLDER, argument, problem, capacity);
    wcscpy(Unattended.SavePath, full);
    return 0;
}

}  // namespace

DWORD ScanUnattendedSwitches(wchar_t* problem, size_t capacity)
{
    Unattended = {};
    // Preset to a failure, so a run that ends without recording a save does not report success.
    Unattended.SaveResult = ERROR_CANCELLED;
    if (capacity)
        problem[0] = L'\0';
    DWORD result = 0;
    for (uint32_t i = 1; i < ArgCount && result == 0; ++i) {
        const wchar_t* argument = ArgList[i];
        const wchar_t* value = nullptr;
        if (IsSwitch(argument, L"runtime:", &value)) {
            if (!ParseSeconds(value, &Unattended.RunSeconds))
                result = Refuse(ERROR_INVALID_PARAMETER, IDS_RUNTIME_BAD, argument, problem, capacity);
        } else if (IsSwitch(argument, L"saveas:", &value)) {
            result = TakeSavePath(value, argument, problem, capacity);
        } else if (IsSwitch(argument, L"minimized", &value) && !*value) {
            Unattended.Minimized = true;
        }
    }
    // "/runtime" decides whether anybody is there to read a box, whatever its position.
    if (result != 0) {
        // The first loop may have stopped before reaching it: in "/saveas: /runtime:60" the empty
        // file name is refused first, and this pass still stores 60.
        for (uint32_t i = 1; i < ArgCount; ++i) {
            const wchar_t* value = nullptr;
            uint32_t seconds = 0;
            if (IsSwitch(ArgList[i], L"runtime:", &value) && ParseSeconds(value, &seconds))
                Unattended.RunSeconds = seconds;
        }
    }
    return result;
}

void ReportUnattendedProblem(const wchar_t* problem)
{
    if (IsUnattended())
        AppendUnattendedProblem(problem);
    else
        ShowMessageBox(nullptr, BoxError, BoxText(problem));
}

const wchar_t* FindConfigSwitch()
{
    for (uint32_t i = 1; i < ArgCount; ++i) {
        const wchar_t* value = nullptr;
        if (ArgList[i] && IsSwitch(ArgList[i], L"config:", &value))
            return value;
    }
    return nullptr;
}
