#include "ui/log_list/entry_properties.h"

#include <commctrl.h>
#include <cwchar>

#include "base/file_version_info.h"
#include "base/text_format.h"
#include "format/code_names.h"
#include "log/process_list.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_tooltip.h"

namespace {

// The cell tooltip's buffer size.
constexpr size_t TipUnits = 1024;

const wchar_t* const NotApplicable = L"(does not apply)";

void AppendLines(TTextBuffer& text, const wchar_t* decoded)
{
    // The first line stands behind the value; the others beneath it. Blank lines and
    // trailing blanks are dropped.
    bool first = true;
    const wchar_t* line = decoded;
    while (*line) {
        const wchar_t* end = line;
        while (*end && *end != L'\r' && *end != L'\n')
            ++end;
        const wchar_t* last = end;
        while (last > line && static_cast<unsigned>(last[-1]) <= 32)
            --last;
        if (last > line) {
            text.Append(first ? L"\t" : L"\r\n\t\t");
            text.Append(line, static_cast<size_t>(last - line));
            first = false;
        }
        line = end;
        while (*line == L'\r' || *line == L'\n')
            ++line;
    }
}

void AddField(TTextBuffer& text, const wchar_t* name, const wchar_t* value, const wchar_t* decoded = nullptr)
{
    text.Append(name);
    text.Append(L"\t");
    text.Append(value);
    if (decoded && *decoded)
        AppendLines(text, decoded);
    text.Append(L"\r\n");
}

void AddHex(TTextBuffer& text, const wchar_t* name, uint64_t value, int digits, const wchar_t* decoded = nullptr)
{
    wchar_t buffer[32];
    FormatText(buffer, 32, L"%0*I64X", digits, value);
    AddField(text, name, buffer, decoded);
}

void AddNumber(TTextBuffer& text, const wchar_t* name, uint64_t value, const wchar_t* decoded = nullptr)
{
    wchar_t buffer[32];
    FormatText(buffer, 32, L"%I64u", value);
    AddField(text, name, buffer, decoded);
}

// A pointer field; the marker value says that the field does not apply.
void AddPointer(TTextBuffer& text, const wchar_t* name, uint64_t value, const wchar_t* decoded = nullptr)
{
    AddHex(text, name, value, 16, value == LogMarker64 ? NotApplicable : decoded);
}

// The detailed tooltip of a cell, as the log list shows it; empty when the cell has
// none. The Request tooltip extends the cell's own text.
const wchar_t* CellTip(const TLogEntry& entry, uint32_t column, const wchar_t* cellText, wchar_t* tip)
{
    tip[0] = L'\0';
    if (cellText)
        FormatText(tip, TipUnits, L"%s", cellText);
    LVITEMW cell{};
    cell.iSubItem = static_cast<int>(column);
    cell.pszText = tip;
    cell.cchTextMax = static_cast<int>(TipUnits);
    cell.lParam = reinterpret_cast<LPARAM>(&entry);
    if (!GetCellToolTipText(&cell))
        tip[0] = L'\0';
    return tip;
}

void AppendDataDump(TTextBuffer& text, const TLogEntry& entry)
{
    wchar_t length[32];
    FormatText(length, 32, L"%u bytes", entry.ExtraLength);
    text.Append(L"Data\t");
    text.Append(length);
    text.Append(L"\r\n");
    if (!entry.ExtraData)
        return;
    for (uint32_t start = 0; start < entry.ExtraLength; start += 16) {
        wchar_t line[96];
        size_t used = 0;
        uint32_t end = start + 16 < entry.ExtraLength ? start + 16 : entry.ExtraLength;
        used += static_cast<size_t>(FormatText(line, 96, L"\t\t%04X  ", start));
        for (uint32_t at = start; at < start + 16; ++at) {
            if (at < end)
                FormatText(line + used, 96 - used, L"%02X ", entry.ExtraData[at]);
            else
                FormatText(line + used, 96 - used, L"   ");
            used += 3;
        }
        line[used++] = L' ';
        for (uint32_t at = start; at < end; ++at) {
            uint8_t byte = entry.ExtraData[at];
            line[used++] = byte >= 0x20 && byte <= 0x7E ? static_cast<wchar_t>(byte) : L'.';
        }
        line[used] = L'\0';
        text.Append(line);
        text.Append(L"\r\n");
    }
}

const wchar_t* BackendName(uint8_t backend)
{
    switch (backend) {
    case LogBackendLegacy:
        return L"Vant (legacy filter driver), opened from a log file";
    case LogBackendMinifilter:
        return L"MSpy (minifilter driver), opened from a log file";
    case LogBackendFileTrace:
        return L"FileTrace, opened from a log file";
    }
    return L"this run";
}

void FormatFullTime(uint64_t time, wchar_t* out, size_t capacity)
{
    FILETIME file{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    SYSTEMTIME parts{};
    if (time == 0 || !FileTimeToSystemTime(&file, &parts)) {
        FormatText(out, capacity, L"(unknown)");
        return;
    }
    FormatText(out, capacity, L"%04u-%02u-%02u %02u:%02u:%02u.%07u", parts.wYear, parts.wMonth, parts.wDay,
               parts.wHour, parts.wMinute, parts.wSecond, static_cast<unsigned>(time % 10000000));
}

// A time the process table keeps in UTC, shown in local time as the rows are.
void FormatUtcTime(uint64_t utc, wchar_t* out, size_t capacity)
{
    FILETIME file{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    FILETIME local{};
    if (!utc || !FileTimeToLocalFileTime(&file, &local)) {
        FormatText(out, capacity, L"(unknown)");
        return;
    }
    FormatFullTime((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime, out, capacity);
}

}  // namespace

void BuildRequestProperties(const TLogEntry& entry, TXSpyInterface* capture, TTextBuffer& text)
{
    TEntryDescription described{};
    wchar_t scratch[CellScratchUnits];
    wchar_t cellText[TipUnits];
    wchar_t tip[TipUnits];
    wchar_t buffer[64];
    // A cell's text, kept apart from the scratch that the next cell reuses.
    auto cell = [&](uint32_t column) {
        FormatText(cellText, TipUnits, L"%s", LogCellText(entry, column, described, scratch));
        return cellText;
    };

    AddNumber(text, L"Number", entry.Number);
    AddNumber(text, L"Sequence", entry.Sequence);
    FILETIME local = LocalTimeSent(entry);
    uint64_t sent = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    FormatFullTime(sent, buffer, 64);
    AddField(text, L"TimeSent", buffer);
    FormatText(buffer, 64, L"%u ms", entry.Duration);
    AddField(text, L"Duration", buffer);
    AddNumber(text, L"ProcessId", entry.ProcessId, cell(ColumnProcess));
    AppendLines(text, CellTip(entry, ColumnProcess, nullptr, tip));
    text.Append(L"\r\n");
    AddNumber(text, L"ThreadId", entry.ThreadId);
    AddNumber(text, L"Kind", entry.Kind, cell(ColumnType));
    AddHex(text, L"MajorFunction", entry.MajorFunction, 2, cell(ColumnRequest));
    AppendLines(text, CellTip(entry, ColumnRequest, cellText, tip));
    text.Append(L"\r\n");
    AddHex(text, L"MinorFunction", entry.MinorFunction, 2);
    AddHex(text, L"StackFlags", entry.StackFlags, 2, entry.StackFlags == StackFlagsMarker ? NotApplicable : nullptr);
    AddPointer(text, L"DeviceObject", entry.DeviceObject);
    AddPointer(text, L"Transaction", entry.Transaction);
    AddPointer(text, L"Irp", entry.Irp);
    AddHex(text, L"IrpFlags", entry.IrpFlags, 8,
           entry.IrpFlags == LogMarker32 ? NotApplicable : CellTip(entry, ColumnIrpFlags, nullptr, tip));
    AddPointer(text, L"TopLevelIrp", entry.TopLevelIrp, CellTip(entry, ColumnTopLevelIrp, nullptr, tip));
    AddPointer(text, L"FileObject", entry.FileObject);
    AddPointer(text, L"FsContext", entry.FsContext, CellTip(entry, ColumnFsContext, nullptr, tip));
    AddPointer(text, L"FsContext2", entry.FsContext2);
    AddPointer(text, L"SectionObjectPointer", entry.SectionObjectPointer, CellTip(entry, ColumnSop, nullptr, tip));
    AddHex(text, L"FileObjectFlags", entry.FileObjectFlags, 8,
           entry.FileObjectFlags == LogMarker32 ? NotApplicable
                                                : CellTip(entry, ColumnFileObjectFlags, nullptr, tip));
    for (int slot = 0; slot < 6; ++slot) {
        wchar_t name[32];
        FormatText(name, 32, L"Parameters[%d]", slot);
        AddHex(text, name, entry.Parameters[slot], 16);
    }
    const TFcbHeaderCopy& fcb = entry.FcbHeader;
    AddHex(text, L"FcbHeader.NodeTypeCode", fcb.NodeTypeCode, 4);
    AddHex(text, L"FcbHeader.NodeByteSize", fcb.NodeByteSize, 4);
    AddHex(text, L"FcbHeader.Flags", fcb.Flags, 2);
    AddHex(text, L"FcbHeader.IsFastIoPossible", fcb.IsFastIoPossible, 2);
    AddHex(text, L"FcbHeader.Flags2", fcb.Flags2, 2);
    AddHex(text, L"FcbHeader.Resource", fcb.Resource, 16);
    AddHex(text, L"FcbHeader.PagingIoResource", fcb.PagingIoResource, 16);
    AddHex(text, L"FcbHeader.AllocationSize", static_cast<uint64_t>(fcb.AllocationSize), 16);
    AddHex(text, L"FcbHeader.FileSize", static_cast<uint64_t>(fcb.FileSize), 16);
    AddHex(text, L"FcbHeader.ValidDataLength", static_cast<uint64_t>(fcb.ValidDataLength), 16);
    AddHex(text, L"SectionPointers.DataSectionObject", entry.SectionPointers.DataSectionObject, 16);
    AddHex(text, L"SectionPointers.SharedCacheMap", entry.SectionPointers.SharedCacheMap, 16);
    AddHex(text, L"SectionPointers.ImageSectionObject", entry.SectionPointers.ImageSectionObject, 16);
    AddHex(text, L"FastIoOffset", static_cast<uint64_t>(entry.FastIoOffset), 16);
    AddHex(text, L"DesiredAccess", entry.DesiredAccess, 8);
    AddHex(text, L"FastIoLength", entry.FastIoLength, 8);
    AddNumber(text, L"FastIoWait", entry.FastIoWait);
    AddNumber(text, L"Backend", entry.Backend, BackendName(entry.Backend));
    AddHex(text, L"Status", entry.Status, 8, entry.Status == StatusMarker ? NotApplicable : cell(ColumnStatus));
    AddHex(text, L"Information", entry.Information, 16);
    AddField(text, L"Path", entry.Path);
    AddField(text, L"MoreInfo", cell(ColumnMoreInfo));
    if (capture || !DescribedByRunningBackend(entry)) {
        FormatEntryMoreInfo(entry, capture, tip, TipUnits, false);
        text.Append(L"\t");
        AppendLines(text, tip);
        text.Append(L"\r\n");
    }
    AppendDataDump(text, entry);
}

namespace {

void AddVersionInfo(TTextBuffer& text, const wchar_t* path)
{
    void* block = ReadFileVersionInfo(path);
    if (!block) {
        AddField(text, L"Version", L"(the file has no version information, or it cannot be read)");
        return;
    }
    void* value = nullptr;
    UINT bytes = 0;
    if (QueryFileVersionValue(block, L"\\", &value, &bytes) && bytes >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        wchar_t number[64];
        FormatText(number, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                   HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        AddField(text, L"FileVersion", number);
        FormatText(number, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                   HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
        AddField(text, L"ProductVersion", number);
    }
    const WORD* translation = nullptr;
    if (QueryFileVersionValue(block, L"\\VarFileInfo\\Translation", &value, &bytes) && bytes >= 4)
        translation = static_cast<const WORD*>(value);
    static const wchar_t* const Names[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                           L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"};
    for (const wchar_t* name : Names) {
        wchar_t query[96];
        FormatText(query, 96, L"\\StringFileInfo\\%04X%04X\\%s", translation ? translation[0] : 0x0409,
                   translation ? translation[1] : 0x04B0, name);
        if (!QueryFileVersionValue(block, query, &value, &bytes) || bytes == 0)
            continue;
        // The text is the file's: bounded by what the resource says, terminated here.
        wchar_t shown[256];
        size_t units = bytes < 255 ? bytes : 255;
        wmemcpy(shown, static_cast<const wchar_t*>(value), units);
        shown[units] = L'\0';
        wchar_t label[64];
        FormatText(label, 64, L"Version.%s", name);
        AddField(text, label, shown);
    }
    HeapRelease(block);
}

const wchar_t* Unknown(const wchar_t* text)
{
    return text && text[0] ? text : L"(unknown)";
}

// What the system told of the instance beyond its image; the caller holds the lock.
void AddProcessDetails(TTextBuffer& text, const TProcessEntry& process)
{
    const TProcessDetails* details = process.Details;
    TProcessDetails none{};
    if (!details)
        details = &none;
    AddField(text, L"CommandLine", Unknown(details->CommandLine));
    AddField(text, L"User", Unknown(details->UserName));
    AddField(text, L"UserSid", Unknown(details->UserSid));
    if (details->Known & ProcessKnowsSession)
        AddNumber(text, L"Session", details->SessionId);
    else
        AddField(text, L"Session", L"(unknown)");
    if (details->Known & ProcessKnowsIntegrity)
        AddHex(text, L"Integrity", details->IntegrityRid, 4, IntegrityLevelName(details->IntegrityRid));
    else
        AddField(text, L"Integrity", L"(unknown)");
    AddField(text, L"Architecture", ProcessArchitectureName(*details));
    AddField(text, L"ReportedBy", ProcessSourceName(process.Backend));
}

}  // namespace

const wchar_t* IntegrityLevelName(uint32_t rid)
{
    if (rid >= SECURITY_MANDATORY_PROTECTED_PROCESS_RID)
        return L"Protected";
    if (rid >= SECURITY_MANDATORY_SYSTEM_RID)
        return L"System";
    if (rid >= SECURITY_MANDATORY_HIGH_RID)
        return L"High";
    if (rid >= SECURITY_MANDATORY_MEDIUM_RID + 0x100)
        return L"Medium Plus";
    if (rid >= SECURITY_MANDATORY_MEDIUM_RID)
        return L"Medium";
    if (rid >= SECURITY_MANDATORY_LOW_RID)
        return L"Low";
    return L"Untrusted";
}

const wchar_t* ProcessArchitectureName(const TProcessDetails& details)
{
    if (!(details.Known & ProcessKnowsWow64))
        return L"(unknown)";
    return details.Wow64 ? L"32-bit (WOW64)" : L"64-bit";
}

const wchar_t* ProcessSourceName(uint8_t backend)
{
    switch (backend) {
    case ProcessFromSystem:
        return L"the system's process list";
    case LogBackendLegacy:
        return L"the legacy filter (Vant.sys)";
    case LogBackendMinifilter:
        return L"the minifilter (MSpy.sys)";
    case LogBackendFileTrace:
        return L"FileTrace";
    }
    return L"(unknown)";
}

void BuildProcessProperties(const TLogEntry& entry, TTextBuffer& text)
{
    AddNumber(text, L"ProcessId", entry.ProcessId);
    wchar_t path[ProcessPathUnits] = L"";
    bool known = false;
    ProcessList.Lock(true);
    if (TProcessEntry* process = ProcessList.OfEntry(entry)) {
        known = true;
        wmemcpy(path, process->ImagePath, ProcessPathUnits);
        path[ProcessPathUnits - 1] = L'\0';
        AddField(text, L"Name", process->DisplayName);
        AddField(text, L"ImagePath", path);
        AddHex(text, L"ProcessFlags", process->ProcessFlags, 8,
               (process->ProcessFlags & ProcessExited)
                   ? ((process->ProcessFlags & ProcessLogged) ? L"logged, (exited)" : L"not logged, (exited)")
                   : ((process->ProcessFlags & ProcessLogged) ? L"logged" : L"not logged"));
        if (process->ParentKnown)
            AddNumber(text, L"ParentPid", process->ParentPid);
        else
            AddField(text, L"ParentPid", L"(unknown)");
        wchar_t time[64];
        FormatUtcTime(process->CreateTime, time, 64);
        AddField(text, L"CreateTime", time);
        if (process->ExitTime)
            FormatUtcTime(process->ExitTime, time, 64);
        else
            FormatText(time, 64, (process->ProcessFlags & ProcessExited) || process->NotFound ? L"(exited)" : L"(running)");
        AddField(text, L"ExitTime", time);
        AddNumber(text, L"Instance", process->Instance);
        AddProcessDetails(text, *process);
    }
    ProcessList.Unlock();
    if (!known) {
        AddField(text, L"Name", L"(the process table does not know this process)");
        return;
    }
    if (entry.Backend != 0)
        AddField(text, L"Version", L"(not read: the row was opened from a log file)");
    else if (path[0] == L'<' || !wcschr(path, L'\\'))
        AddField(text, L"Version", L"(no full image path is known)");
    else
        AddVersionInfo(text, path);
}
