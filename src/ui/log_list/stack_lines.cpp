#include "ui/log_list/stack_lines.h"

#include <cwchar>

#include "base/text_format.h"
#include "log/device_name_map.h"
#include "ui/log_list/stack_symbols.h"

namespace {

bool StartsWith(const wchar_t* text, const wchar_t* prefix)
{
    return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

// The folders of the stack's modules, ';'-separated, for the symbol path.
void ModuleFolders(const TStackLine* lines, size_t count, wchar_t* out, size_t units)
{
    out[0] = L'\0';
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        wchar_t file[MAX_PATH + 64];
        if (!lines[i].HasModule || !ModuleFileOf(lines[i].Module.Path, file, MAX_PATH + 64))
            continue;
        wchar_t* slash = wcsrchr(file, L'\\');
        if (!slash)
            continue;
        *slash = L'\0';
        size_t length = wcslen(file);
        // Each folder once; a ';' inside one would split it.
        if (wcschr(file, L';'))
            continue;
        bool seen = false;
        for (const wchar_t* at = out; *at && !seen;) {
            const wchar_t* end = wcschr(at, L';');
            size_t part = end ? static_cast<size_t>(end - at) : wcslen(at);
            seen = part == length && _wcsnicmp(at, file, length) == 0;
            at = end ? end + 1 : at + part;
        }
        if (seen || used + length + 2 >= units)
            continue;
        if (used)
            out[used++] = L';';
        wmemcpy(out + used, file, length + 1);
        used += length;
    }
}

// Function names for the lines of one address space (the kernel's, or the process's).
void NameFunctions(const TLogEntry& entry, TStackLine* lines, size_t count, bool kernel)
{
    // An opened row's paths may name another computer's files: only names are given,
    // for the symbol path to find.
    bool opened = entry.Backend != 0;
    wchar_t folders[4096] = L"";
    if (!opened)
        ModuleFolders(lines, count, folders, 4096);
    TStackSymbols symbols;
    bool open = false;
    for (size_t i = 0; i < count; ++i) {
        TStackLine& line = lines[i];
        if (line.Kernel != kernel || !line.HasModule)
            continue;
        if (!open && !(open = symbols.Open(folders)))
            return;
        wchar_t file[MAX_PATH + 64];
        const wchar_t* image = ModuleNameOf(line.Module.Path);
        if (!opened && ModuleFileOf(line.Module.Path, file, MAX_PATH + 64))
            image = file;
        symbols.LoadModule(image, line.Module.Base, line.Module.Size);
        wchar_t function[256];
        uint64_t displacement = 0;
        if (!symbols.Name(line.Address, function, 256, &displacement))
            continue;
        const wchar_t* name = ModuleNameOf(line.Module.Path);
        if (displacement)
            FormatText(line.Text, StackLineUnits, L"%c  %s!%s+0x%I64X", kernel ? L'K' : L'U', name, function,
                       displacement);
        else
            FormatText(line.Text, StackLineUnits, L"%c  %s!%s", kernel ? L'K' : L'U', name, function);
    }
}

}  // namespace

const wchar_t* ModuleNameOf(const wchar_t* path)
{
    const wchar_t* slash = wcsrchr(path, L'\\');
    const wchar_t* name = slash ? slash + 1 : path;
    return *name ? name : path;
}

bool ModuleFileOf(const wchar_t* path, wchar_t* out, size_t units)
{
    out[0] = L'\0';
    wchar_t windows[MAX_PATH] = L"";
    if (StartsWith(path, L"\\SystemRoot\\") || StartsWith(path, L"System32\\")) {
        UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return false;
        if (path[0] == L'\\')
            FormatText(out, units, L"%s%s", windows, path + wcslen(L"\\SystemRoot"));
        else
            FormatText(out, units, L"%s\\%s", windows, path);
    } else if (StartsWith(path, L"\\??\\") || StartsWith(path, L"\\\\?\\")) {
        FormatText(out, units, L"%s", path + 4);
    } else if (StartsWith(path, L"\\Device\\")) {
        FormatText(out, units, L"%s", path);
        if (!DeviceNameMap.Translate(out) || out[0] == L'\\')
            return (out[0] = L'\0', false);
    } else {
        FormatText(out, units, L"%s", path);
    }
    // Only a full path on a drive names a file here.
    return out[0] && out[1] == L':' && out[2] == L'\\' && wcslen(out) + 1 < units;
}

size_t DescribeStack(const TLogEntry& entry, const TStackTable& stacks, const TModuleTable& modules,
                     TSymbolLookup symbols, TStackLine* lines)
{
    TStackFrames frames;
    if (!stacks.Find(EntryStack(entry), frames))
        return 0;
    uint64_t time = uint64_t{entry.TimeSent.dwHighDateTime} << 32 | entry.TimeSent.dwLowDateTime;
    size_t count = frames.KernelFrames + frames.UserFrames;
    if (count > MaxStackLines)
        count = MaxStackLines;
    for (size_t i = 0; i < count; ++i) {
        TStackLine& line = lines[i];
        line = {};
        line.Kernel = i < frames.KernelFrames;
        line.Address = frames.Frames[i];
        wchar_t mode = line.Kernel ? L'K' : L'U';
        line.HasModule = modules.Find(line.Kernel ? KernelModulesId : entry.ProcessId, line.Address, time, line.Module);
        if (line.HasModule) {
            FormatText(line.ModulePath, ModulePathUnits + 1, L"%s", line.Module.Path);
            line.Module.Path = line.ModulePath;
        }
        if (line.HasModule)
            FormatText(line.Text, StackLineUnits, L"%c  %s+0x%I64X", mode, ModuleNameOf(line.Module.Path),
                       line.Address - line.Module.Base);
        else
            FormatText(line.Text, StackLineUnits, L"%c  0x%016I64X", mode, line.Address);
    }
    if (symbols == TSymbolLookup::DebugHelp) {
        NameFunctions(entry, lines, count, true);
        NameFunctions(entry, lines, count, false);
    }
    return count;
}

void AppendStackLines(const TStackLine* lines, size_t count, TTextBuffer& text)
{
    for (size_t i = 0; i < count; ++i) {
        text.Append(lines[i].Text);
        text.Append(L"\r\n");
    }
}
