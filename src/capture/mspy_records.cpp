#include "capture/mspy_records.h"

#include <cstring>
#include <cwchar>

#include "capture/ingestion.h"
#include "capture/stack_records.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "base/window_messages.h"

namespace {

constexpr uint8_t VolumeMountCode = 0xED;  // IRP_MJ_VOLUME_MOUNT, -19
constexpr uint32_t KindNone = 0;
// The mount-point reparse buffer at the name area: 16 bytes of header, then the path.
constexpr uint32_t MountPointHeaderBytes = MSPY_TAG_PATH_OFFSET - MSPY_RECORD_NAME_OFFSET;

// Either member may be null, and with both null the walk runs to the end. The zero timeout polls
// the event without blocking.
bool StopRequested(const TMSpyWalkStop& stop)
{
    if (stop.Closing && *stop.Closing)
        return true;
    return stop.StopEvent && WaitForSingleObject(stop.StopEvent, 0) == WAIT_OBJECT_0;
}

// Bytes of the name area that belong to the record: from 0x180 up to the tail.
uint32_t NameAreaBytes(uint32_t length)
{
    // The subtraction is unsigned, so length must be at least MSPY_RECORD_FIXED_LENGTH or the
    // result wraps to a huge size. IngestMSpyBuffer checks this first.
    return length - MSPY_RECORD_FIXED_LENGTH;
}

// Rewrites a file-tag record's name area to the substitute name of its mount point.
// False when the record carries no mount point it can be read as.
bool TakeMountPointTarget(uint8_t* record, uint32_t length)
{
    uint32_t area = NameAreaBytes(length);
    if (area < MountPointHeaderBytes)
        return false;
    uint32_t tag;
    memcpy(&tag, record + MSPY_RECORD_NAME_OFFSET, sizeof(tag));
    if (tag != MSPY_MOUNT_POINT_TAG)
        return false;
    uint16_t substitute;
    memcpy(&substitute, record + MSPY_TAG_SUBSTITUTE_LENGTH_OFFSET, sizeof(substitute));
    uint32_t bytes = substitute;
    if (bytes > MSPY_RECORD_NAME_MAX_BYTES)
        bytes = MSPY_RECORD_NAME_MAX_BYTES;
    // The name and its terminator stay inside the record's own name area.
    uint32_t room = area - MountPointHeaderBytes;
    if (bytes > room)
        bytes = room;
    bytes &= ~1u;
    memmove(record + MSPY_RECORD_NAME_OFFSET, record + MSPY_TAG_PATH_OFFSET, bytes);
    // The rest of the name area is cleared: the path's length is taken from it.
    memset(record + MSPY_RECORD_NAME_OFFSET + bytes, 0, area - bytes);
    return true;
}

// Later tests win: a transaction record stays KindTransaction even with the IRP flag set. With no
// match the kind is KindNone.
uint32_t KindOf(const MSPY_RECORD* record)
{
    uint32_t kind = KindNone;
    if (record->CallbackFlags & MSPY_CALLBACK_IRP)
        kind = KindIrp;
    if (record->CallbackFlags & MSPY_CALLBACK_FAST_IO)
        kind = KindFastIo;
    if (record->MajorFunction == MSPY_TRANSACTION_MAJOR)
        kind = KindTransaction;
    return kind;
}

void IngestRequest(MSPY_RECORD* record, wchar_t* path, size_t pathUnits, TEntryHold& hold,
                   TMSpyIngestCounters& counters)
{
    uint32_t kind = KindOf(record);
    SetReaderClock(static_cast<uint64_t>(record->TimeIssued));
    if (record->MajorFunction == VolumeMountCode)
        DeviceNameMap.RefreshLocked();
    if (!PassesRequestKind(static_cast<int8_t>(record->MajorFunction), kind))
        return;
    uint32_t instance = 0;
    if (!PassesStatusProcessAndPath(true, record->Status, record->ProcessId & 0xFFFFFFFF, path, &pathUnits, instance))
        return;
    uint32_t extraLength = record->DataLength < MSPY_RECORD_DATA_SIZE ? record->DataLength : MSPY_RECORD_DATA_SIZE;
    TLogEntry* entry = CreateLogEntry(record->Data, extraLength, path, pathUnits);
    if (!entry) {
        LogList.CountDropped();
        return;
    }
    entry->Sequence = record->Sequence;
    entry->TimeSent = EntryTimeOf(record->TimeIssued);
    entry->Duration =
        ComputeDuration(static_cast<uint64_t>(record->TimeIssued), static_cast<uint64_t>(record->TimeCompleted));
    entry->Kind = kind;
    entry->DeviceObject = record->DeviceObject;
    entry->FileObject = record->FileObject;
    TLogEntryTail tail = {};
    tail.Transaction = record->Transaction;
    entry->ProcessId = record->ProcessId;
    entry->ThreadId = record->ThreadId;
    entry->MajorFunction = record->MajorFunction;
    entry->MinorFunction = record->MinorFunction;
    entry->StackFlags = record->StackFlags;
    entry->IrpFlags = (record->CallbackFlags & MSPY_CALLBACK_IRP) ? record->IrpFlags : LogMarker32;
    entry->Irp = record->Irp;
    entry->TopLevelIrp = record->TopLevelIrp;
    entry->FsContext = record->FsContext;
    entry->FsContext2 = record->FsContext2;
    entry->SectionObjectPointer = record->SectionObjectPointer;
    entry->FileObjectFlags = record->FileObjectFlags;
    memcpy(&tail.FcbHeader, record->FcbHeader, sizeof(tail.FcbHeader));
    memcpy(&tail.SectionPointers, record->SectionPointers, sizeof(tail.SectionPointers));
    tail.DesiredAccess = record->DesiredAccess;
    entry->Status = record->Status;
    entry->Information = record->Information;
    uint64_t slots[EntryParameterSlots];
    static_assert(sizeof(slots) == sizeof(record->Parameters));
    memcpy(slots, record->Parameters, sizeof(slots));
    SplitEntryParameters(entry, tail, slots);
    if (!SetEntryTail(entry, tail)) {
        FreeLogEntry(entry);
        LogList.CountDropped();
        return;
    }
    SetEntryProcessInstance(*entry, instance);
    hold.Put(entry);
    ++counters.Entries;
}

void IngestProcess(const MSPY_PROCESS_RECORD* record)
{
    char name[sizeof(record->ImageName) + 1];
    memcpy(name, record->ImageName, sizeof(record->ImageName));
    name[sizeof(record->ImageName)] = '\0';
    IngestProcessRecord(record->Created != 0, record->ProcessId, name, LogBackendMinifilter);
}

// Frames for the request just before, when the record holds what it claims.
void IngestStack(const uint8_t* record, uint32_t length, TEntryHold& hold)
{
    static_assert(MSPY_STACK_MAX_KERNEL_FRAMES == StackRecordMaxKernelFrames && MSPY_STACK_MAX_USER_FRAMES == StackRecordMaxUserFrames);
    static_assert(offsetof(MSPY_STACK_RECORD, RequestSequence) == StackRecordSequenceOffset &&
                  offsetof(MSPY_STACK_RECORD, KernelFrames) == StackRecordSequenceOffset + 4 &&
                  offsetof(MSPY_STACK_RECORD, UserFrames) == StackRecordSequenceOffset + 6);
    IngestStackRecord(record, length, MSPY_RECORD_NAME_OFFSET, hold);
}

void IngestModule(const uint8_t* record)
{
    MSPY_MODULE_RECORD module;
    memcpy(&module, record, MSPY_RECORD_NAME_OFFSET);
    const auto* name = reinterpret_cast<const wchar_t*>(record + MSPY_RECORD_NAME_OFFSET);
    IngestModuleRecord(module.ProcessId, module.ImageBase, module.ImageSize, module.TimeDateStamp, name,
                       wcslen(name));
}

// The driver's lost-record notices; out of memory is the one reported when both are set.
void ReportLostRecords(uint32_t flags, HWND window)
{
    if (flags & MSPY_FLAG_OUT_OF_MEMORY) {
        if (window)
            PostMessageW(window, WMU_DRIVER_OUT_OF_MEMORY, 0, 0);
        OutputDebugStringW(L"MSpy: Out of memory\n");
    } else if (flags & MSPY_FLAG_ALLOWANCE_EXCEEDED) {
        if (window)
            PostMessageW(window, WMU_ALLOWANCE_EXCEEDED, 0, 0);
        OutputDebugStringW(L"MSpy: Exceeded memory allowance\n");
    }
}

}  // namespace

void IngestMSpyBuffer(uint8_t* buffer, uint32_t bytes, const TMSpyWalkStop& stop, HWND noticeWindow,
                      TMSpyIngestCounters& counters, TEntryHold* readerHold)
{
    // The entry made last waits for the record behind it, which may bring its frames.
    TEntryHold ownHold;
    TEntryHold& hold = readerHold ? *readerHold : ownHold;
    uint32_t offset = 0;
    while (offset < bytes) {
        if (StopRequested(stop))
            return;
        uint32_t remaining = bytes - offset;
        uint8_t* record = buffer + offset;
        // Nothing the driver returned is trusted: a record must lie whole inside the
        // bytes returned and keep the next one on its 8-byte boundary.
        uint32_t length = 0;
        if (remaining >= sizeof(uint32_t))
            memcpy(&length, record, sizeof(length));
        if (length < MSPY_RECORD_FIXED_LENGTH || length > remaining || length % 8 != 0) {
            ++counters.DroppedBuffers;
            counters.DroppedBytes += remaining;
            return;
        }
        ++counters.Records;
        offset += length;
        auto* fields = reinterpret_cast<MSPY_RECORD*>(record);
        memset(record + length - 8, 0, sizeof(wchar_t));
        uint32_t flags = fields->Flags;
        if (flags & MSPY_RECORD_TAG) {
            if (!TakeMountPointTarget(record, length)) {
                ++counters.SkippedTags;
                continue;
            }
        }
        // The lost-record flags may come with a process record too.
        uint32_t type = flags & ~MSPY_FLAG_LOST_MASK;
        if (type == MSPY_RECORD_PROCESS) {
            IngestProcess(reinterpret_cast<MSPY_PROCESS_RECORD*>(record));
        } else if (type == MSPY_RECORD_STACK) {
            IngestStack(record, length, hold);
        } else if (type == MSPY_RECORD_MODULE) {
            IngestModule(record);
        } else {
            auto* path = reinterpret_cast<wchar_t*>(record + MSPY_RECORD_NAME_OFFSET);
            IngestRequest(fields, path, RecordPathUnits(path, NameAreaBytes(length) / sizeof(wchar_t)), hold, counters);
        }
        ReportLostRecords(flags, noticeWindow);
    }
}
