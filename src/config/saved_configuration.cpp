#include "config/saved_configuration.h"

#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"
#include "config/rule_text.h"
#include "config/settings.h"
#include "log/filter_settings.h"
#include "log/multi_string.h"

namespace {

enum TConfigurationKey : uint32_t {
    KeyFormat, KeyIrpFilter1, KeyIrpFilter2, KeyFastIoFilter, KeyStatusFilter, KeyIncludeIrps, KeyIncludeFastIo,
    KeyIncludeKtm, KeyLogNewProcesses, KeyIncludePaths, KeyExcludePaths, KeyColumns, KeyColumnWidths,
    KeyColumnOrder, KeyRule, KeyCount,
};
const wchar_t* const KeyNames[KeyCount] = {
    L"Format", L"IrpFilter1", L"IrpFilter2", L"FastIoFilter", L"StatusFilter", L"IncludeIrps",
    L"IncludeFastIo", L"IncludeKtm", L"LogNewProcesses", L"IncludePaths", L"ExcludePaths", L"Columns",
    L"ColumnWidths", L"ColumnOrder", L"Rule",
};

// Widths a column may be given; a wider one is a damaged file.
constexpr int32_t MaxColumnWidth = 10000;

// A whole unsigned 32-bit number: decimal, or hexadecimal after "0x".
bool ParseWord(const wchar_t* text, const wchar_t* end, uint32_t* value)
{
    bool hex = end - text > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    if (hex)
        text += 2;
    if (text == end)
        return false;
    uint64_t result = 0;
    for (; text < end; ++text) {
        uint32_t digit;
        if (*text >= L'0' && *text <= L'9')
            digit = static_cast<uint32_t>(*text - L'0');
        else if (hex && *text >= L'a' && *text <= L'f')
            digit = static_cast<uint32_t>(*text - L'a' + 10);
        else if (hex && *text >= L'A' && *text <= L'F')
            digit = static_cast<uint32_t>(*text - L'A' + 10);
        else
            return false;
        result = result * (hex ? 16 : 10) + digit;
        if (result > 0xFFFFFFFFull)
            return false;
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

// Nineteen comma-separated integers, each from `lowest` to `highest`.
bool ParseColumnList(const wchar_t* text, int32_t lowest, int32_t highest, int32_t* out)
{
    const wchar_t* at = text;
    for (uint32_t index = 0; index < LogColumnCount; ++index) {
        bool negative = *at == L'-';
        if (negative)
            ++at;
        const wchar_t* end = at;
        while (*end >= L'0' && *end <= L'9')
            ++end;
        uint32_t value;
        if (end - at > 6 || !ParseWord(at, end, &value))
            return false;
        int32_t signedValue = negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
        if (signedValue < lowest || signedValue > highest)
            return false;
        out[index] = signedValue;
        at = end;
        if (index + 1 < LogColumnCount && *at++ != L',')
            return false;
    }
    return *at == L'\0';
}

// The multi-string of patterns joined by "|"; none for an empty value. 0,
// ErrorConfigurationLine for an empty pattern ("a||b", a leading "|": it would end
// the list early) or ERROR_NOT_ENOUGH_MEMORY.
DWORD ParsePatterns(const wchar_t* value, wchar_t** list)
{
    *list = nullptr;
    size_t length = wcslen(value);
    if (length == 0)
        return 0;
    if (value[0] == L'|' || value[length - 1] == L'|' || wcsstr(value, L"||"))
        return ErrorConfigurationLine;
    auto* made = static_cast<wchar_t*>(HeapAllocZero((length + 2) * sizeof(wchar_t)));
    if (!made)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (size_t at = 0; at < length; ++at)
        made[at] = value[at] == L'|' ? L'\0' : value[at];
    *list = made;
    return 0;
}

// One "Key=Value" line (the line's text without its end). False for a line refused.
bool ParseLine(wchar_t* text, TConfiguration& out, bool* outOfMemory)
{
    wchar_t* equals = wcschr(text, L'=');
    if (!equals)
        return false;
    *equals = L'\0';
    const wchar_t* value = equals + 1;
    const wchar_t* end = value + wcslen(value);
    uint32_t key = 0;
    while (key < KeyCount && wcscmp(KeyNames[key], text) != 0)
        ++key;
    *equals = L'=';
    if (key == KeyCount)
        return false;
    if (key == KeyFormat)
        return (out.Present & (1u << KeyFormat)) == 0 && wcscmp(value, L"1") == 0 &&
               (out.Present |= 1u << KeyFormat, true);
    // Everything else follows the format line.
    if (!(out.Present & (1u << KeyFormat)))
        return false;
    uint32_t word = 0;
    switch (key) {
    case KeyIrpFilter1:
    case KeyIrpFilter2:
    case KeyFastIoFilter:
    case KeyStatusFilter:
    case KeyColumns:
        if (!ParseWord(value, end, &word))
            return false;
        *(key == KeyIrpFilter1     ? &out.IrpFilter1
          : key == KeyIrpFilter2   ? &out.IrpFilter2
          : key == KeyFastIoFilter ? &out.FastIoFilter
          : key == KeyStatusFilter ? &out.StatusFilter
                                   : &out.Columns) = word;
        break;
    case KeyIncludeIrps:
    case KeyIncludeFastIo:
    case KeyIncludeKtm:
    case KeyLogNewProcesses:
        if (wcscmp(value, L"0") != 0 && wcscmp(value, L"1") != 0)
            return false;
        *(key == KeyIncludeIrps     ? &out.IncludeIrps
          : key == KeyIncludeFastIo ? &out.IncludeFastIo
          : key == KeyIncludeKtm    ? &out.IncludeKtm
                                    : &out.LogNewProcesses) = value[0] == L'1';
        break;
    case KeyIncludePaths:
    case KeyExcludePaths: {
        wchar_t*& list = key == KeyIncludePaths ? out.IncludePaths : out.ExcludePaths;
        FreeMultiString(list);
        list = nullptr;
        if (DWORD result = ParsePatterns(value, &list)) {
            *outOfMemory = result == ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        break;
    }
    case KeyColumnWidths:
        if (!ParseColumnList(value, -1, MaxColumnWidth, out.Widths))
            return false;
        break;
    case KeyColumnOrder:
        if (!ParseColumnList(value, 0, static_cast<int32_t>(LogColumnCount) - 1, out.Order) ||
            !IsColumnOrder(out.Order))
            return false;
        break;
    case KeyRule:
        if (out.Rules.Count >= MaxDisplayRules || !ParseRuleText(value, out.Rules.Rules[out.Rules.Count]))
            return false;
        ++out.Rules.Count;
        break;
    }
    out.Present |= 1u << key;
    return true;
}

void AppendWord(TTextBuffer& out, const wchar_t* key, uint32_t value, bool hex)
{
    wchar_t line[64];
    FormatText(line, 64, hex ? L"%s=0x%08X\r\n" : L"%s=%u\r\n", key, value);
    out.Append(line);
}

void AppendPatterns(TTextBuffer& out, const wchar_t* key, const wchar_t* list)
{
    out.Append(key);
    out.Append(L"=");
    for (const wchar_t* item = list; item && *item; item += wcslen(item) + 1) {
        if (item != list)
            out.Append(L"|");
        out.Append(item);
    }
    out.Append(L"\r\n");
}

void AppendColumnList(TTextBuffer& out, const wchar_t* key, const int32_t* values)
{
    out.Append(key);
    out.Append(L"=");
    for (uint32_t index = 0; index < LogColumnCount; ++index) {
        wchar_t number[16];
        FormatText(number, 16, index ? L",%d" : L"%d", values[index]);
        out.Append(number);
    }
    out.Append(L"\r\n");
}

DWORD ReadWholeFile(const wchar_t* path, char** bytes, DWORD* length)
{
    *bytes = nullptr;
    *length = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD result = 0;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        result = GetLastError();
    else if (size.QuadPart > MaxConfigurationBytes)
        result = ERROR_FILE_TOO_LARGE;
    else if (!(*bytes = static_cast<char*>(HeapAllocZero(static_cast<size_t>(size.QuadPart) + 1))))
        result = ERROR_NOT_ENOUGH_MEMORY;
    else if (!ReadFile(file, *bytes, static_cast<DWORD>(size.QuadPart), length, nullptr))
        result = GetLastError();
    else if (*length != static_cast<DWORD>(size.QuadPart))
        result = ERROR_READ_FAULT;
    CloseHandle(file);
    if (result) {
        HeapRelease(*bytes);
        *bytes = nullptr;
    }
    return result;
}

}  // namespace

DWORD ParseConfiguration(const wchar_t* text, TConfiguration& out, uint32_t* line)
{
    out = {};
    *line = 0;
    size_t length = wcslen(text);
    auto* copy = static_cast<wchar_t*>(HeapAllocZero((length + 1) * sizeof(wchar_t)));
    if (!copy)
        return ERROR_NOT_ENOUGH_MEMORY;
    wmemcpy(copy, text, length);
    DWORD result = 0;
    uint32_t number = 0;
    for (wchar_t* at = copy; *at && result == 0;) {
        ++number;
        wchar_t* end = at;
        while (*end && *end != L'\r' && *end != L'\n')
            ++end;
        wchar_t* next = end;
        if (*next == L'\r' && next[1] == L'\n')
            next += 2;
        else if (*next)
            ++next;
        *end = L'\0';
        bool outOfMemory = false;
        if (at[0] != L'\0' && at[0] != L'#' && at[0] != L';' && !ParseLine(at, out, &outOfMemory)) {
            result = outOfMemory ? ERROR_NOT_ENOUGH_MEMORY : ErrorConfigurationLine;
            *line = number;
        }
        at = next;
    }
    // A file without its format line (an empty one too) is no configuration.
    if (result == 0 && !(out.Present & (1u << KeyFormat))) {
        result = ErrorConfigurationLine;
        *line = number ? number : 1;
    }
    HeapRelease(copy);
    if (result)
        FreeConfiguration(out);
    return result;
}

void FreeConfiguration(TConfiguration& configuration)
{
    FreeMultiString(configuration.IncludePaths);
    FreeMultiString(configuration.ExcludePaths);
    configuration.IncludePaths = nullptr;
    configuration.ExcludePaths = nullptr;
}

DWORD ApplyConfiguration(const TConfiguration& in)
{
    auto has = [&in](uint32_t key) { return (in.Present & (1u << key)) != 0; };
    if (has(KeyIncludePaths) || has(KeyExcludePaths)) {
        DWORD result = SetPathLists(has(KeyIncludePaths) ? in.IncludePaths : FilterSettings.IncludePaths,
                                    has(KeyExcludePaths) ? in.ExcludePaths : FilterSettings.ExcludePaths);
        if (result)
            return result;
    }
    if (has(KeyIrpFilter1))
        FilterSettings.IrpFilter1 = in.IrpFilter1;
    if (has(KeyIrpFilter2))
        FilterSettings.IrpFilter2 = in.IrpFilter2;
    if (has(KeyFastIoFilter))
        FilterSettings.FastIoFilter = in.FastIoFilter;
    if (has(KeyStatusFilter))
        FilterSettings.StatusFilter = in.StatusFilter;
    if (has(KeyIncludeIrps))
        FilterSettings.IncludeIrps = in.IncludeIrps;
    if (has(KeyIncludeFastIo))
        FilterSettings.IncludeFastIo = in.IncludeFastIo;
    if (has(KeyIncludeKtm))
        FilterSettings.IncludeKtm = in.IncludeKtm;
    if (has(KeyLogNewProcesses))
        FilterSettings.LogNewProcesses = in.LogNewProcesses;
    if (has(KeyColumns))
        Settings.Columns = static_cast<int32_t>(in.Columns);
    if (has(KeyColumnWidths))
        for (uint32_t index = 0; index < LogColumnCount; ++index)
            LogColumns[index].Width = in.Widths[index];
    if (has(KeyColumnOrder))
        for (uint32_t index = 0; index < LogColumnCount; ++index)
            LogColumnOrder[index] = in.Order[index];
    DisplayRules = in.Rules;
    return 0;
}

void FormatConfiguration(TTextBuffer& out)
{
    out.Append(L"# Vantrel configuration: request filters, columns and display rules.\r\n");
    wchar_t line[64];
    FormatText(line, 64, L"Format=%u\r\n", ConfigurationFormat);
    out.Append(line);
    AppendWord(out, L"IrpFilter1", FilterSettings.IrpFilter1, true);
    AppendWord(out, L"IrpFilter2", FilterSettings.IrpFilter2, true);
    AppendWord(out, L"FastIoFilter", FilterSettings.FastIoFilter, true);
    AppendWord(out, L"StatusFilter", FilterSettings.StatusFilter, true);
    AppendWord(out, L"IncludeIrps", FilterSettings.IncludeIrps != 0, false);
    AppendWord(out, L"IncludeFastIo", FilterSettings.IncludeFastIo != 0, false);
    AppendWord(out, L"IncludeKtm", FilterSettings.IncludeKtm != 0, false);
    AppendWord(out, L"LogNewProcesses", FilterSettings.LogNewProcesses != 0, false);
    AppendPatterns(out, L"IncludePaths", FilterSettings.IncludePaths);
    AppendPatterns(out, L"ExcludePaths", FilterSettings.ExcludePaths);
    AppendWord(out, L"Columns", static_cast<uint32_t>(Settings.Columns), true);
    int32_t widths[LogColumnCount];
    for (uint32_t index = 0; index < LogColumnCount; ++index)
        widths[index] = LogColumns[index].Width;
    AppendColumnList(out, L"ColumnWidths", widths);
    AppendColumnList(out, L"ColumnOrder", LogColumnOrder);
    for (uint32_t index = 0; index < DisplayRules.Count; ++index) {
        wchar_t rule[RuleTextUnits];
        FormatRuleText(DisplayRules.Rules[index], rule, RuleTextUnits);
        out.Append(L"Rule=");
        out.Append(rule);
        out.Append(L"\r\n");
    }
}

DWORD LoadConfigurationFile(const wchar_t* path, uint32_t* line, wchar_t* lineText, size_t capacity)
{
    *line = 0;
    if (capacity)
        lineText[0] = L'\0';
    char* bytes = nullptr;
    DWORD length = 0;
    DWORD result = ReadWholeFile(path, &bytes, &length);
    if (result)
        return result;
    const char* start = bytes;
    if (length >= 3 && static_cast<uint8_t>(bytes[0]) == 0xEF && static_cast<uint8_t>(bytes[1]) == 0xBB &&
        static_cast<uint8_t>(bytes[2]) == 0xBF) {
        start += 3;
        length -= 3;
    }
    int units = length ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, start, static_cast<int>(length), nullptr, 0)
                       : 0;
    wchar_t* text = nullptr;
    if (length && units <= 0)
        result = ERROR_INVALID_DATA;
    else if (!(text = static_cast<wchar_t*>(HeapAllocZero((static_cast<size_t>(units) + 1) * sizeof(wchar_t)))))
        result = ERROR_NOT_ENOUGH_MEMORY;
    else if (length)
        MultiByteToWideChar(CP_UTF8, 0, start, static_cast<int>(length), text, units);
    HeapRelease(bytes);
    // A NUL inside would end the text early and hide what follows: no text file has one.
    if (result == 0 && wcslen(text) != static_cast<size_t>(units))
        result = ERROR_INVALID_DATA;
    if (result == 0) {
        TConfiguration configuration;
        result = ParseConfiguration(text, configuration, line);
        if (result == 0) {
            result = ApplyConfiguration(configuration);
            FreeConfiguration(configuration);
        } else if (result == ErrorConfigurationLine && capacity) {
            // The refused line's text, for the message.
            const wchar_t* at = text;
            for (uint32_t number = 1; number < *line && *at; ++number) {
                while (*at && *at != L'\r' && *at != L'\n')
                    ++at;
                if (*at == L'\r' && at[1] == L'\n')
                    ++at;
                if (*at)
                    ++at;
            }
            size_t cut = 0;
            while (at[cut] && at[cut] != L'\r' && at[cut] != L'\n' && cut + 1 < capacity)
                ++cut;
            wmemcpy(lineText, at, cut);
            lineText[cut] = L'\0';
        }
    }
    HeapRelease(text);
    return result;
}

DWORD SaveConfigurationFile(const wchar_t* path)
{
    TTextBuffer text;
    FormatConfiguration(text);
    if (text.OutOfMemory())
        return ERROR_NOT_ENOUGH_MEMORY;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.Get(), static_cast<int>(text.Size()), nullptr, 0, nullptr,
                                    nullptr);
    auto* utf8 = static_cast<char*>(HeapAllocZero(static_cast<size_t>(bytes) + 1));
    if (!utf8)
        return ERROR_NOT_ENOUGH_MEMORY;
    WideCharToMultiByte(CP_UTF8, 0, text.Get(), static_cast<int>(text.Size()), utf8, bytes, nullptr, nullptr);
    // A new file beside the chosen one replaces it once written: a failure never costs
    // the user the file they had, and a link planted under the name is replaced, not
    // followed.
    wchar_t folder[MAX_PATH];
    const wchar_t* slash = wcsrchr(path, L'\\');
    size_t folderLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    DWORD result = 0;
    wchar_t temporary[MAX_PATH];
    if (folderLength >= MAX_PATH - 14) {
        result = ERROR_FILENAME_EXCED_RANGE;
    } else {
        if (folderLength)
            wmemcpy(folder, path, folderLength);
        else
            folder[folderLength++] = L'.';
        folder[folderLength] = L'\0';
        if (!GetTempFileNameW(folder, L"vcf", 0, temporary))
            result = GetLastError();
    }
    if (result == 0) {
        HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            result = GetLastError();
        } else {
            DWORD written = 0;
            if (!WriteFile(file, utf8, static_cast<DWORD>(bytes), &written, nullptr))
                result = GetLastError();
            else if (written != static_cast<DWORD>(bytes))
                result = ERROR_WRITE_FAULT;
            if (!CloseHandle(file) && result == 0)
                result = GetLastError();
        }
        if (result == 0 && !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            result = GetLastError();
        if (result != 0)
            DeleteFileW(temporary);
    }
    HeapRelease(utf8);
    return result;
}
