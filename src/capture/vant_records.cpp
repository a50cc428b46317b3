/*
 * Walks the records of one driver read, checks each one's length and turns requests into log
 * entries, while process, stack and module records go to the shared ingestion code.
 * IngestVantBuffer picks the handler by record type. The request handlers filter first, then
 * create the entry, fill it, and give it to the hold, which keeps the latest entry back so that a
 * stack record behind it can still add frames. Until that hand-over the handler owns the entry and
 * must free it on failure. Records must be taken in buffer order, since frames belong to the
 * request before them.
 */
#include "capture/vant_records.h"

#include <cstring>
#include <cwchar>

#include "capture/ingestion.h"
#include "capture/stack_records.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"

namespace {

constexpr uint8_t IrpMjFileSystemControl = 0x0D;
constexpr uint8_t IrpMnMountVolume = 1;
constexpr uint8_t LastIrpMajor = 0x1B;
constexpr uint32_t FastIoDetachDevice = 11;
constexpr uint32_t FastIoDeviceControl = 10;
constexpr uint32_t LastFastIoCode = 22;

uint64_t Low32(uint64_t value)
{
    return value & 0xFFFFFFFF;
}

// The record's path, terminated where the protocol says (the driver may fill the area).
wchar_t* TerminatePath(uint8_t* record, uint32_t length)
{
    auto* path = reinterpret_cast<wchar_t*>(record + VANT_RECORD_PATH_OFFSET);
    // The index comes from the record's length and not from a search for a terminator. A record 16
    // bytes longer than the minimum gets its terminator at index 8. The length must already have
    // passed the walk's checks, or this would write outside the record.
    path[(length - VANT_RECORD_MIN_LENGTH) / sizeof(wchar_t)] = L'\0';
    return path;
}

// The fields that IRP and Fast I/O records share, under the same names.
template <typename TRecord>
void FillCommonFields(TLogEntry* entry, TLogEntryTail& tail, const TRecord* record)
{
    entry->Sequence = record->Header.Sequence;
    entry->TimeSent = EntryTimeOf(record->TimeSent);
    entry->Duration = ComputeDuration(static_cast<uint64_t>(record->TimeSent), static_cast<uint64_t>(record->TimeCompleted));
    entry->DeviceObject = record->DeviceObject;
    entry->FileObject = record->FileObject;
    entry->ProcessId = record->ProcessId;
    entry->ThreadId = record->ThreadId;
    entry->FsContext = record->FsContext;
    entry->FsContext2 = record->FsContext2;
    entry->SectionObjectPointer = record->SectionObjectPointer;
    entry->FileObjectFlags = record->FileObjectFlags;
    // The sizes are those of the entry's fields, so the record's areas must be at least that
    // large.
    memcpy(&tail.FcbHeader, record->FcbHeader, sizeof(tail.FcbHeader));
    memcpy(&tail.SectionPointers, record->SectionPointers, sizeof(tail.SectionPointers));
    entry->Status = record->Status;
    entry->Information = record->Information;
}

void IngestIrp(VANT_IRP_RECORD* record, wchar_t* path, size_t pathUnits, TEntryHold& hold,
               TVantIngestCounters& counters)
{
    // This comes before the filters: a mount changes the device names that later paths are
    // translated with, even if the mount request itself is not shown.
    if (record->MajorFunction == IrpMjFileSystemControl && record->MinorFunction == IrpMnMountVolume)
        DeviceNameMap.RefreshLocked();
    // Major codes past the last one are folded into it, so the filter and the entry see a value in
    // range: 0x30 becomes 0x1B. The record itself is changed, and the code below reads it again.
    if (record->MajorFunction > LastIrpMajor)
        record->MajorFunction = LastIrpMajor;
    if (!PassesRequestKind(record->MajorFunction, KindIrp))
        return;
    uint32_t instance = 0;
    // The path filter may translate the path in place and change its length, so the entry must be
    // created after this call and with the updated pathUnits.
    if (!PassesStatusProcessAndPath(true, record->Status, Low32(record->ProcessId), path, &pathUnits, instance))
        return;
    // The driver's length is only a claim; capping it at the data area's size keeps the copy from
    // running into the path behind it.
    uint32_t extraLength = record->DataLength < VANT_RECORD_DATA_SIZE ? record->DataLength : VANT_RECORD_DATA_SIZE;
    TLogEntry* entry = CreateLogEntry(record->Data, extraLength, path, pathUnits);
    if (!entry) {
        // A request that passed the filters but could not be stored is counted, so the loss shows
        // up in the log's figures.
        LogList.CountDropped();
        return;
    }
    // The tail is put together on the stack and attached in one call at the end, which leaves a
    // single place where attaching it can fail.
    TLogEntryTail tail = {};
    FillCommonFields(entry, tail, record);
    entry->Kind = KindIrp;
    entry->MajorFunction = record->MajorFunction;
    entry->MinorFunction = record->MinorFunction;
    entry->StackFlags = record->StackFlags;
    entry->IrpFlags = record->IrpFlags;
    entry->Irp = record->Irp;
    entry->TopLevelIrp = record->TopLevelIrp;
    tail.DesiredAccess = record->DesiredAccess;
    uint64_t slots[EntryParameterSlots];
    // The parameters are first put into slots by request type and then divided between the entry
    // and its tail, so the tail must not be attached before this.
    MapIrpParameters(record->MajorFunction, record->MinorFunction, record->Parameters, slots);
    SplitEntryParameters(entry, tail, slots);
    if (!SetEntryTail(entry, tail)) {
        FreeLogEntry(entry);
        LogList.CountDropped();
        return;
    }
    SetEntryProcessInstance(*entry, instance);
    // From here on the hold owns the entry. It must be complete by now, because the hold may pass
    // it to the log as soon as the next entry arrives.
    hold.Put(entry);
    ++counters.Entries;
}

// How many bytes of a Fast I/O record's data area the entry keeps, by code.
uint32_t FastIoDataLength(const VANT_FAST_IO_RECORD* record)
{
    // Codes 2 and 3 return a variable amount, given by Information and capped at the data area.
    // The three query codes fill structures of fixed size, so Information is not consulted for
    // them. Other codes keep no data.
    switch (record->FastIoCode) {
    case 2:
    case 3:
        return record->Information < VANT_RECORD_DATA_SIZE ? static_cast<uint32_t>(record->Information)
                                                            : VANT_RECORD_DATA_SIZE;
    case 4: return 40;  // FILE_BASIC_INFORMATION
    case 5: return 24;  // FILE_STANDARD_INFORMATION
    case 22: return 56; // FILE_NETWORK_OPEN_INFORMATION
    default: return 0;
    }
}

void IngestFastIo(VANT_FAST_IO_RECORD* record, wchar_t* path, size_t pathUnits, TEntryHold& hold,
               TVantIngestCounters& counters)
{
    // As with a mount, the device names are refreshed before the filters, so a detach takes effect
    // even when Fast I/O is not being logged.
    if (record->FastIoCode == FastIoDetachDevice)
        DeviceNameMap.RefreshLocked();
    if (!FilterSettings.IncludeFastIo)
        return;
    if (record->FastIoCode > LastFastIoCode)
        record->FastIoCode = LastFastIoCode;
    if (!PassesFastIoCode(record->FastIoCode))
        return;
    uint32_t instance = 0;
    if (!PassesStatusProcessAndPath(true, record->Status, record->ProcessId, path, &pathUnits, instance))
        return;
    TLogEntry* entry = CreateLogEntry(record->Data, FastIoDataLength(record), path, pathUnits);
    if (!entry) {
        LogList.CountDropped();
        return;
    }
    TLogEntryTail tail = {};
    FillCommonFields(entry, tail, record);
    entry->Kind = KindFastIo;
    tail.FastIoOffset = record->FileOffset;
    entry->MajorFunction = record->FastIoCode;
    tail.FastIoLength = record->Length;
    tail.FastIoWait = record->Wait;
    // Fast I/O has no IRP, so the fields that would describe one hold marker values, which differ
    // from a genuine zero.
    entry->IrpFlags = LogMarker32;
    entry->Irp = LogMarker64;
    entry->TopLevelIrp = LogMarker64;
    entry->StackFlags = StackFlagsMarker;
    // The control code is taken from the start of the data area and goes into the third parameter,
    // the same position MapIrpParameters uses for the control code of a device-control IRP. The
    // copy avoids assuming that the bytes are aligned.
    if (record->FastIoCode == FastIoDeviceControl) {
        uint32_t controlCode;
        memcpy(&controlCode, record->Data, sizeof(controlCode));
        entry->Parameters[2] = controlCode;
    }
    if (!SetEntryTail(entry, tail)) {
        FreeLogEntry(entry);
        LogList.CountDropped();
        return;
    }
    SetEntryProcessInstance(*entry, instance);
    hold.Put(entry);
    ++counters.Entries;
}

void IngestTransaction(VANT_TRANSACTION_RECORD* record, wchar_t* path, size_t pathUnits, TEntryHold& hold,
                       TVantIngestCounters& counters)
{
    if (!FilterSettings.IncludeKtm)
        return;
    uint32_t instance = 0;
    // These records carry no completion status, so false and 0 are passed in its place, and only
    // process and path decide.
    if (!PassesStatusProcessAndPath(false, 0, record->ProcessId, path, &pathUnits, instance))
        return;
    TLogEntry* entry = CreateLogEntry(nullptr, 0, path, pathUnits);
    if (!entry) {
        LogList.CountDropped();
        return;
    }
    entry->Sequence = record->Header.Sequence;
    entry->Kind = KindTransaction;
    entry->TimeSent = EntryTimeOf(record->TimeSent);
    entry->FileObject = record->FileObject;
    entry->DeviceObject = record->DeviceObject;
    entry->ProcessId = record->ProcessId;
    entry->ThreadId = record->ThreadId;
    entry->MajorFunction = TransactionMajorFunction;
    entry->MinorFunction = record->NotificationMask;
    entry->IrpFlags = LogMarker32;
    entry->Irp = LogMarker64;
    entry->TopLevelIrp = LogMarker64;
    entry->StackFlags = StackFlagsMarker;
    // A tail is made only when there is a transaction to store in it. Entries without one need no
    // extra allocation, and a failure to make the tail drops the entry.
    if (record->Transaction && !EditEntryTail(entry)) {
        FreeLogEntry(entry);
        LogList.CountDropped();
        return;
    }
    if (record->Transaction)
        entry->Tail->Transaction = record->Transaction;
    SetEntryProcessInstance(*entry, instance);
    hold.Put(entry);
    ++counters.Entries;
}

void IngestProcess(VANT_PROCESS_RECORD* record)
{
    // The image name may fill its array without a terminator, so the copy is one byte longer and
    // ends with a zero of its own.
    char name[sizeof(record->ImageName) + 1];
    memcpy(name, record->ImageName, sizeof(record->ImageName));
    name[sizeof(record->ImageName)] = '\0';
    IngestProcessRecord(record->Created != 0, record->ProcessId, name, LogBackendLegacy);
}

// Frames for the request just before, when the record holds what it claims.
void IngestStack(const uint8_t* record, uint32_t length, TEntryHold& hold)
{
    // The shared parser reads these records at fixed offsets and with fixed limits. A change to
    // the driver's layout that breaks the agreement stops the build here instead of producing
    // wrong frames.
    static_assert(VANT_STACK_MAX_KERNEL_FRAMES == StackRecordMaxKernelFrames && VANT_STACK_MAX_USER_FRAMES == StackRecordMaxUserFrames);
    static_assert(offsetof(VANT_STACK_RECORD, RequestSequence) == StackRecordSequenceOffset &&
                  offsetof(VANT_STACK_RECORD, KernelFrames) == StackRecordSequenceOffset + 4 &&
                  offsetof(VANT_STACK_RECORD, UserFrames) == StackRecordSequenceOffset + 6);
    IngestStackRecord(record, length, VANT_STACK_FRAMES_OFFSET, hold);
}

void IngestModule(const VANT_MODULE_RECORD* record, const wchar_t* path)
{
    IngestModuleRecord(record->ProcessId, record->ImageBase, record->ImageSize, record->TimeDateStamp, path,
                       wcslen(path));
}

}  // namespace

// Clears all six slots and fills at most the first four, so a slot that a request does not use
// reads as 0. Values that are 32 bits wide occupy 64-bit arguments whose upper half may hold
// leftovers, and Low32 removes it: 0xFFFFA80100001000 becomes 0x1000. Pointers and 64-bit offsets
// are copied whole, since cutting them would change their meaning.
void MapIrpParameters(uint8_t major, uint8_t minor, const uint64_t a[4], uint64_t slots[6])
{
    for (int i = 0; i < 6; ++i)
        slots[i] = 0;
    switch (major) {
    case 0x00:  // create
        slots[0] = a[0];
        slots[1] = Low32(a[1]);
        slots[2] = Low32(a[2]);
        slots[3] = Low32(a[3]);
        break;
    case 0x03:  // read
    case 0x04:  // write
    case 0x11:  // lock control
        // For a lock request the first argument is a pointer to the length, so it keeps all 64
        // bits; for reads and writes it is the 32-bit length itself.
        slots[0] = major == 0x11 ? a[0] : Low32(a[0]);
        slots[1] = Low32(a[1]);
        slots[2] = a[2];
        break;
    case 0x05:  // query information
    case 0x0A:  // query volume information
    case 0x0B:  // set volume information
        slots[0] = Low32(a[0]);
        slots[1] = Low32(a[1]);
        break;
    case 0x06:  // set information
        slots[0] = Low32(a[0]);
        slots[1] = Low32(a[1]);
        slots[2] = a[2];
        slots[3] = a[3];
        break;
    case 0x07:  // query EA
        slots[0] = Low32(a[0]);
        slots[1] = a[1];
        slots[2] = Low32(a[2]);
        slots[3] = Low32(a[3]);
        break;
    case 0x08:  // set EA
    case 0x1A:  // set quota
        slots[0] = Low32(a[0]);
        break;
    case 0x0C:  // directory control
        // Minor code 1 is a directory query and 2 a change notification, which has fewer
        // arguments. Other minor codes leave every slot at 0.
        if (minor == 1) {
            slots[0] = Low32(a[0]);
            slots[1] = a[1];
            slots[2] = Low32(a[2]);
            slots[3] = Low32(a[3]);
        } else if (minor == 2) {
            slots[0] = Low32(a[0]);
            slots[1] = Low32(a[1]);
        }
        break;
    case 0x0D:  // file-system control
    case 0x0E:  // device control
    case 0x0F:  // internal device control
        slots[0] = Low32(a[0]);
        slots[1] = Low32(a[1]);
        slots[2] = Low32(a[2]);
        break;
    case 0x14:  // query security
        slots[0] = Low32(a[0]);
        slots[1] = Low32(a[1]);
        break;
    case 0x15:  // set security
        slots[0] = Low32(a[0]);
        slots[1] = a[1];
        break;
    case 0x19:  // query quota
        slots[0] = Low32(a[0]);
        slots[1] = a[1];
        slots[2] = a[2];
        slots[3] = Low32(a[3]);
        break;
    default:
        // Requests without a layout above keep their four arguments unmasked, so nothing is lost,
        // though upper halves may hold leftovers.
        for (int i = 0; i < 4; ++i)
            slots[i] = a[i];
        break;
    }
}

void IngestVantBuffer(uint8_t* buffer, uint32_t bytes, volatile LONG* closing, HWND noticeWindow,
                      TVantIngestCounters& counters, TEntryHold* readerHold)
{
    // The entry made last waits for the record behind it, which may bring its frames.
    TEntryHold ownHold;
    // With the reader's hold, the last entry stays pending after the walk ends, so frames at the
    // start of the next read still find it. The walk's own hold lasts only for this call.
    TEntryHold& hold = readerHold ? *readerHold : ownHold;
    uint32_t offset = 0;
    while (offset < bytes) {
        if (closing && *closing)
            return;
        uint32_t remaining = bytes - offset;
        uint8_t* record = buffer + offset;
        // Nothing the driver returned is trusted: a record must lie whole inside the
        // bytes returned and keep the next header on its 8-byte boundary.
        uint32_t length = remaining >= sizeof(VANT_RECORD_HEADER) ? reinterpret_cast<VANT_RECORD_HEADER*>(record)->Length
                                                                  : 0;
        // A length of 0 fails the minimum, so each accepted record moves the walk forward. With 64
        // bytes left, a claimed 72 is refused although it is a multiple of 8. No later record can
        // be found after a bad length, so the whole rest is dropped and counted.
        if (length < VANT_RECORD_MIN_LENGTH || length > remaining || length % 8 != 0) {
            ++counters.DroppedBuffers;
            counters.DroppedBytes += remaining;
            return;
        }
        ++counters.Records;
        auto* header = reinterpret_cast<VANT_RECORD_HEADER*>(record);
        // Handlers receive a path already terminated, with its length limited to what the record
        // can hold.
        wchar_t* path = TerminatePath(record, length);
        size_t pathUnits = RecordPathUnits(path, (length - VANT_RECORD_MIN_LENGTH) / sizeof(wchar_t));
        // The type stays in the low bits whatever lost-record flags come with it.
        switch (header->Flags & VANT_RECORD_TYPE_MASK) {
        case VANT_RECORD_IRP:
            SetReaderClock(static_cast<uint64_t>(reinterpret_cast<VANT_IRP_RECORD*>(record)->TimeSent));
            IngestIrp(reinterpret_cast<VANT_IRP_RECORD*>(record), path, pathUnits, hold, counters);
            break;
        case VANT_RECORD_FAST_IO:
            SetReaderClock(static_cast<uint64_t>(reinterpret_cast<VANT_FAST_IO_RECORD*>(record)->TimeSent));
            IngestFastIo(reinterpret_cast<VANT_FAST_IO_RECORD*>(record), path, pathUnits, hold, counters);
            break;
        case VANT_RECORD_TRANSACTION:
            SetReaderClock(static_cast<uint64_t>(reinterpret_cast<VANT_TRANSACTION_RECORD*>(record)->TimeSent));
            IngestTransaction(reinterpret_cast<VANT_TRANSACTION_RECORD*>(record), path, pathUnits, hold, counters);
            break;
        case VANT_RECORD_PROCESS:
            IngestProcess(reinterpret_cast<VANT_PROCESS_RECORD*>(record));
            break;
        case VANT_RECORD_STACK:
            IngestStack(record, length, hold);
            break;
        case VANT_RECORD_MODULE:
            IngestModule(reinterpret_cast<VANT_MODULE_RECORD*>(record), path);
            break;
        // A record of an unknown type is stepped over by its length, and it still counts as walked
        // and has its flags reported.
        default:
            break;
        }
        ReportDriverFlags(header->Flags, noticeWindow);
        offset += length;
    }
}
