#include "ui/log_list/log_cells.h"

#include <cwchar>

#include "base/text_format.h"
#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "format/code_names.h"
#include "format/name_format.h"
#include "format/request_details.h"
#include "log/filter_settings.h"
#include "log/process_list.h"

namespace {

// Numbers are written by hand: a list of millions of rows is searched and saved
// through these, and the printf family costs more than the rest of a row together.
const wchar_t* Hex(uint64_t value, int digits, wchar_t* out)
{
    static const wchar_t Digits[] = L"0123456789ABCDEF";
    int length = digits;
    while (length < 16 && (value >> (4 * length)) != 0)
        ++length;
    for (int at = length - 1; at >= 0; --at, value >>= 4)
        out[at] = Digits[value & 0xF];
    out[length] = L'\0';
    return out;
}

const wchar_t* Decimal(uint32_t value, wchar_t* out)
{
    wchar_t reversed[12];
    int length = 0;
    do {
        reversed[length++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value);
    for (int at = 0; at < length; ++at)
        out[at] = reversed[length - 1 - at];
    out[length] = L'\0';
    return out;
}

const wchar_t* Pointer(uint64_t value, wchar_t* out)
{
    return value == LogMarker64 ? L"" : Hex(value, 16, out);
}

const wchar_t* Flags(uint32_t value, wchar_t* out)
{
    return value == LogMarker32 ? L"" : Hex(value, 8, out);
}

void CopyText(const wchar_t* text, wchar_t* out, size_t capacity)
{
    size_t length = 0;
    for (; text[length] && length + 1 < capacity; ++length)
        out[length] = text[length];
    out[length] = L'\0';
}

const wchar_t* ProcessName(const TLogEntry& entry, wchar_t* out)
{
    out[0] = L'\0';
    ProcessList.Lock(true);
    if (TProcessEntry* process = ProcessList.OfEntry(entry))
        if (process->DisplayName)
            CopyText(process->DisplayName, out, CellScratchUnits);
    ProcessList.Unlock();
    if (!out[0])
        FormatText(out, CellScratchUnits, L"ID: %u", static_cast<unsigned>(entry.ProcessId));
    return out;
}

// Names are remembered by instance: rows of an id used again keep their own process.
const wchar_t* RememberedProcessName(const TLogEntry& entry, TEntryDescription& described, wchar_t* out)
{
    uint64_t processId = EntryProcessKey(entry);
    for (uint32_t i = 0; i < described.RememberedCount; ++i)
        if (described.Processes[i].Id == processId)
            return described.Processes[i].Name;
    ProcessName(entry, out);
    TRememberedProcess& slot = described.Processes[described.NextToReplace];
    described.NextToReplace = (described.NextToReplace + 1) % RememberedProcesses;
    if (described.RememberedCount < RememberedProcesses)
        ++described.RememberedCount;
    slot.Id = processId;
    CopyText(out, slot.Name, CellScratchUnits);
    return out;
}

void TwoDigits(unsigned value, wchar_t* out)
{
    out[0] = static_cast<wchar_t>(L'0' + value / 10 % 10);
    out[1] = static_cast<wchar_t>(L'0' + value % 10);
}

const wchar_t* TimeOfDay(const FILETIME& time, wchar_t* out)
{
    SYSTEMTIME parts = {};
    FileTimeToSystemTime(&time, &parts);
    // "%02u:%02u:%02u.%03u"
    TwoDigits(parts.wHour, out);
    out[2] = L':';
    TwoDigits(parts.wMinute, out + 3);
    out[5] = L':';
    TwoDigits(parts.wSecond, out + 6);
    out[8] = L'.';
    out[9] = static_cast<wchar_t>(L'0' + parts.wMilliseconds / 100 % 10);
    TwoDigits(parts.wMilliseconds % 100, out + 10);
    out[12] = L'\0';
    return out;
}

const wchar_t* KindName(uint32_t kind)
{
    switch (kind) {
    case KindIrp:
        return L"IRP";
    case KindFastIo:
        return L"FastIO";
    case KindTransaction:
        return L"Ktm";
    }
    return L"";
}

void Describe(const TLogEntry& entry, TEntryDescription& described)
{
    if (described.Entry == &entry)
        return;
    described.Entry = &entry;
    const wchar_t* name = DescribeLogEntry(entry, CaptureInterface, described.Detail);
    described.HasName = name && name[0];
    CopyText(described.HasName ? name : L"", described.Name, 128);
}

}  // namespace

const wchar_t* LogCellText(const TLogEntry& entry, uint32_t column, TEntryDescription& described, wchar_t* scratch)
{
    switch (column) {
    case ColumnNumber:
        return Decimal(entry.Number, scratch);
    case ColumnTimeSent:
        return TimeOfDay(LocalTimeSent(entry), scratch);
    case ColumnDuration:
        return Decimal(entry.Duration, scratch);
    case ColumnProcess:
        return RememberedProcessName(entry, described, scratch);
    case ColumnThreadId:
        return Decimal(static_cast<uint32_t>(entry.ThreadId), scratch);
    case ColumnDeviceObject:
        return Pointer(entry.DeviceObject, scratch);
    case ColumnType:
        return KindName(entry.Kind);
    case ColumnIrp:
        return Pointer(entry.Irp, scratch);
    case ColumnRequest:
        Describe(entry, described);
        return described.Name;
    case ColumnIrpFlags:
        return Flags(entry.IrpFlags, scratch);
    case ColumnTopLevelIrp:
        return entry.TopLevelIrp == LogMarker64 ? L"" : Hex(static_cast<uint32_t>(entry.TopLevelIrp), 8, scratch);
    case ColumnFileObject:
        return Pointer(entry.FileObject, scratch);
    case ColumnFsContext:
        return Pointer(entry.FsContext, scratch);
    case ColumnFsContext2:
        return Pointer(entry.FsContext2, scratch);
    case ColumnFileObjectFlags:
        return Flags(entry.FileObjectFlags, scratch);
    case ColumnSop:
        return Pointer(entry.SectionObjectPointer, scratch);
    case ColumnPath:
        return entry.Path;
    case ColumnStatus:
        return entry.Status == StatusMarker ? L"" : GetStatusName(entry.Status);
    case ColumnMoreInfo:
        Describe(entry, described);
        return described.Detail;
    }
    return L"";
}

bool FormatLogCell(const TLogEntry& entry, uint32_t column, const wchar_t* requestName, const wchar_t* detail,
                   wchar_t* buffer, size_t capacity)
{
    TEntryDescription described{};
    described.Entry = &entry;
    FormatText(described.Name, 128, L"%s", requestName ? requestName : L"");
    FormatText(described.Detail, DetailCapacity, L"%s", detail ? detail : L"");
    wchar_t scratch[CellScratchUnits];
    const wchar_t* text = LogCellText(entry, column, described, scratch);
    if (!text[0]) {
        buffer[0] = L'\0';
        return false;
    }
    FormatText(buffer, capacity, L"%s", text);
    return true;
}

namespace {

// The back-end the settings run: any choice but the minifilter and FileTrace is the
// legacy filter.
uint32_t ActiveBackend()
{
    return DriverOfFilterType(Settings.FilterType);
}

bool NamesFastIoAsIrp(const TLogEntry& entry, TXSpyInterface* capture)
{
    if (DescribedByRunningBackend(entry))
        return capture && (capture->Features & FeatureFastIoAsIrp);
    return entry.Backend == DriverFileTrace;
}

}  // namespace

bool DescribedByRunningBackend(const TLogEntry& entry)
{
    return entry.Backend == 0 || entry.Backend == ActiveBackend();
}

void FormatEntryMoreInfo(const TLogEntry& entry, TXSpyInterface* capture, wchar_t* buffer, size_t capacity,
                         bool singleLine)
{
    buffer[0] = L'\0';
    if (DescribedByRunningBackend(entry)) {
        if (capture)
            capture->FormatMoreInfo(entry, buffer, capacity, singleLine);
        return;
    }
    // The legacy filter reports Fast I/O calls with their own details; the minifilter
    // and FileTrace describe every request as an IRP.
    if (entry.Backend == DriverLegacy && entry.Kind == KindFastIo)
        FormatFastIoDetails(entry, buffer, capacity, singleLine);
    else
        FormatIrpDetails(entry, buffer, capacity, singleLine);
}

const wchar_t* DescribeLogEntry(const TLogEntry& entry, TXSpyInterface* capture, wchar_t* detail)
{
    detail[0] = L'\0';
    const size_t capacity = DetailCapacity - 1;
    switch (entry.Kind) {
    case KindFastIo:
        if (!NamesFastIoAsIrp(entry, capture)) {
            FormatFastIoDetails(entry, detail, capacity, true);
            return GetFastIoName(entry.MajorFunction);
        }
        [[fallthrough]];
    case KindIrp:
        FormatEntryMoreInfo(entry, capture, detail, capacity, true);
        return GetIrpName(static_cast<int8_t>(entry.MajorFunction & 0xFF),
                          static_cast<uint8_t>(entry.MinorFunction & 0xFF));
    case KindTransaction:
        FormatEntryMoreInfo(entry, capture, detail, capacity, true);
        return L"TRANSACTION_NOTIFY";
    }
    return nullptr;
}

const wchar_t* LogRequestName(const TLogEntry& entry, TXSpyInterface* capture)
{
    switch (entry.Kind) {
    case KindFastIo:
        if (!NamesFastIoAsIrp(entry, capture))
            return GetFastIoName(entry.MajorFunction);
        [[fallthrough]];
    case KindIrp:
        return GetIrpName(static_cast<int8_t>(entry.MajorFunction & 0xFF),
                          static_cast<uint8_t>(entry.MinorFunction & 0xFF));
    case KindTransaction:
        return L"TRANSACTION_NOTIFY";
    }
    return L"";
}
