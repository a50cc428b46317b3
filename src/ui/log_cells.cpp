#include "ui/log_cells.h"

#include <cwchar>

#include "base/text_format.h"
#include "format/code_names.h"
#include "format/name_format.h"
#include "format/request_details.h"
#include "log/filter_settings.h"
#include "log/process_list.h"

namespace {

bool Empty(wchar_t* buffer)
{
    buffer[0] = L'\0';
    return false;
}

bool Copy(const wchar_t* text, wchar_t* buffer, size_t capacity)
{
    if (!text || !text[0])
        return Empty(buffer);
    FormatText(buffer, capacity, L"%s", text);
    return true;
}

bool Pointer(uint64_t value, wchar_t* buffer, size_t capacity)
{
    if (value == LogMarker64)
        return Empty(buffer);
    FormatText(buffer, capacity, L"%016llX", static_cast<unsigned long long>(value));
    return true;
}

bool Flags(uint32_t value, wchar_t* buffer, size_t capacity)
{
    if (value == LogMarker32)
        return Empty(buffer);
    FormatText(buffer, capacity, L"%08lX", static_cast<unsigned long>(value));
    return true;
}

bool Unsigned(uint32_t value, wchar_t* buffer, size_t capacity)
{
    FormatText(buffer, capacity, L"%u", static_cast<unsigned>(value));
    return true;
}

bool ProcessName(uint64_t processId, wchar_t* buffer, size_t capacity)
{
    buffer[0] = L'\0';
    ProcessList.Lock(true);
    if (TProcessEntry* process = ProcessList.Get(processId))
        if (process->DisplayName)
            FormatText(buffer, capacity, L"%s", process->DisplayName);
    ProcessList.Unlock();
    if (!buffer[0])
        FormatText(buffer, capacity, L"ID: %u", static_cast<unsigned>(processId));
    return true;
}

bool TimeOfDay(const FILETIME& time, wchar_t* buffer, size_t capacity)
{
    SYSTEMTIME parts = {};
    FileTimeToSystemTime(&time, &parts);
    FormatText(buffer, capacity, L"%02u:%02u:%02u.%03u", parts.wHour, parts.wMinute, parts.wSecond,
               parts.wMilliseconds);
    return true;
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
    return nullptr;
}

}  // namespace

bool FormatLogCell(const TLogEntry& entry, uint32_t column, const wchar_t* requestName, const wchar_t* detail,
                   wchar_t* buffer, size_t capacity)
{
    switch (column) {
    case ColumnNumber:
        return Unsigned(entry.Number, buffer, capacity);
    case ColumnTimeSent:
        return TimeOfDay(entry.TimeSent, buffer, capacity);
    case ColumnDuration:
        return Unsigned(entry.Duration, buffer, capacity);
    case ColumnProcess:
        return ProcessName(entry.ProcessId, buffer, capacity);
    case ColumnThreadId:
        return Unsigned(static_cast<uint32_t>(entry.ThreadId), buffer, capacity);
    case ColumnDeviceObject:
        return Pointer(entry.DeviceObject, buffer, capacity);
    case ColumnType:
        return Copy(KindName(entry.Kind), buffer, capacity);
    case ColumnIrp:
        return Pointer(entry.Irp, buffer, capacity);
    case ColumnRequest:
        return Copy(requestName, buffer, capacity);
    case ColumnIrpFlags:
        return Flags(entry.IrpFlags, buffer, capacity);
    case ColumnTopLevelIrp:
        if (entry.TopLevelIrp == LogMarker64)
            return Empty(buffer);
        FormatText(buffer, capacity, L"%08lX", static_cast<unsigned long>(static_cast<uint32_t>(entry.TopLevelIrp)));
        return true;
    case ColumnFileObject:
        return Pointer(entry.FileObject, buffer, capacity);
    case ColumnFsContext:
        return Pointer(entry.FsContext, buffer, capacity);
    case ColumnFsContext2:
        return Pointer(entry.FsContext2, buffer, capacity);
    case ColumnFileObjectFlags:
        return Flags(entry.FileObjectFlags, buffer, capacity);
    case ColumnSop:
        return Pointer(entry.SectionObjectPointer, buffer, capacity);
    case ColumnPath:
        return Copy(entry.Path, buffer, capacity);
    case ColumnStatus:
        if (entry.Status == StatusMarker)
            return Empty(buffer);
        return Copy(GetStatusName(entry.Status), buffer, capacity);
    case ColumnMoreInfo:
        return Copy(detail, buffer, capacity < DetailCapacity ? capacity : DetailCapacity);
    }
    return Empty(buffer);
}

const wchar_t* DescribeLogEntry(const TLogEntry& entry, TXSpyInterface* capture, wchar_t* detail)
{
    detail[0] = L'\0';
    const size_t capacity = DetailCapacity - 1;
    bool fastIoAsIrp = capture && (capture->Features & FeatureFastIoAsIrp);
    switch (entry.Kind) {
    case KindFastIo:
        if (!fastIoAsIrp) {
            FormatFastIoDetails(entry, detail, capacity, true);
            return GetFastIoName(entry.MajorFunction);
        }
        [[fallthrough]];
    case KindIrp:
        if (capture)
            capture->FormatMoreInfo(entry, detail, capacity, true);
        return GetIrpName(static_cast<int8_t>(entry.MajorFunction & 0xFF),
                          static_cast<uint8_t>(entry.MinorFunction & 0xFF));
    case KindTransaction:
        if (capture)
            capture->FormatMoreInfo(entry, detail, capacity, true);
        return L"TRANSACTION_NOTIFY";
    }
    return nullptr;
}
