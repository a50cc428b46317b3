#include "capture/ftrace_events.h"

#include <cstring>

#include "base/heap.h"
#include "capture/ingestion.h"
#include "format/name_tables.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_entry.h"
#include "log/log_list.h"

const GUID FileTraceSessionGuid = {0xF681E6CC, 0xEC6C, 0x4EE9, {0x90, 0xA6, 0xC0, 0xC4, 0xE8, 0x32, 0x76, 0xC2}};
const GUID FileTraceProvider1 = {0xD75D8303, 0x6C21, 0x4BDE, {0x9C, 0x98, 0xEC, 0xC6, 0x32, 0x0F, 0x92, 0x91}};
const GUID FileTraceProvider2 = {0x058DD951, 0x7604, 0x414D, {0xA5, 0xD6, 0xA5, 0x6D, 0x35, 0x36, 0x7A, 0x46}};
const GUID FileTraceProvider3 = {0x7DA1385C, 0xF8F5, 0x41CC, {0xB9, 0xD0, 0x02, 0xFC, 0xA0, 0x90, 0xF1, 0xEC}};
const GUID FileTracePerDriveProvider = {0x127D46AF, 0x4AD3, 0x489F, {0x91, 0x65, 0xF0, 0x0B, 0xA6, 0x4D, 0x54, 0x67}};

namespace {

constexpr int32_t VolumeMountCode = -19;
constexpr uint8_t IrpMjSetQuota = 0x1A;
constexpr uint32_t ParameterSlotBytes = 6 * sizeof(uint64_t);
constexpr uint32_t ReadInformationLimit = 1024;
constexpr uint32_t SecurityContextAccessOffset = 16;  // DesiredAccess in the security context
constexpr uint32_t CountedStringBufferOffset = 8;     // the buffer's offset behind the byte length
constexpr uint32_t CountedStringBytes = 16;
// Paths up to this many units are built on the stack; longer ones in a heap block.
constexpr size_t LocalPathUnits = 1024;
constexpr wchar_t ErrorPrefix[] = L"[-=Error ";
constexpr wchar_t ErrorSuffix[] = L" getting name=-]";
constexpr wchar_t NoErrorMarker[] = L":00000000-";
constexpr size_t ErrorTextStart = 10;  // A's text after ":XXXXXXXX-"

template <typename T>
T Read(const uint8_t* at)
{
    T value;
    memcpy(&value, at, sizeof(value));
    return value;
}

// One string of the name block: its bytes inside the event, never its terminator.
struct TNameText {
    const uint8_t* Bytes;
    size_t Units;
};

wchar_t UnitAt(const TNameText& text, size_t index)
{
    return static_cast<wchar_t>(Read<uint16_t>(text.Bytes + index * 2));
}

bool StartsWith(const TNameText& text, const wchar_t* prefix)
{
    size_t units = wcslen(prefix);
    if (text.Units < units)
        return false;
    for (size_t i = 0; i < units; ++i)
        if (UnitAt(text, i) != prefix[i])
            return false;
    return true;
}

bool SameText(const TNameText& a, const TNameText& b)
{
    return a.Units == b.Units && (a.Units == 0 || memcmp(a.Bytes, b.Bytes, a.Units * 2) == 0);
}

// Splits the name block into its first `count` strings. A string without a
// terminator inside the block, and every string after it, counts as empty.
void SplitNames(const uint8_t* names, uint32_t nameBytes, TNameText* texts, size_t count)
{
    size_t units = nameBytes / 2;
    size_t position = 0;
    for (size_t i = 0; i < count; ++i) {
        texts[i] = {names, 0};
        if (position >= units)
            continue;
        size_t end = position;
        while (end < units && Read<uint16_t>(names + end * 2) != 0)
            ++end;
        if (end == units) {
            position = units;
            continue;
        }
        texts[i] = {names + position * 2, end - position};
        position = end + 1;
    }
}

// Appends `text` at out[*written], within capacity - 1 units; counts every unit.
void Put(const TNameText& text, wchar_t* out, size_t capacity, size_t* written, size_t* total)
{
    for (size_t i = 0; i < text.Units; ++i) {
        if (*written + 1 < capacity)
            out[(*written)++] = UnitAt(text, i);
    }
    *total += text.Units;
}

void Put(const wchar_t* text, wchar_t* out, size_t capacity, size_t* written, size_t* total)
{
    TNameText literal = {reinterpret_cast<const uint8_t*>(text), wcslen(text)};
    Put(literal, out, capacity, written, total);
}

// What the operation keeps as the entry's extra data: a part of the event, and
// whether a zero terminator follows it.
struct TExtraSource {
    const uint8_t* Bytes;
    uint64_t Length;
    bool Terminated;
};

// The counted string at `offset` of the parameter block, when it and its buffer lie
// inside the block.
TExtraSource CountedStringAt(const TFileEventParts& parts, uint64_t offset)
{
    TExtraSource none = {nullptr, 0, false};
    if (offset > parts.ParameterBytes || parts.ParameterBytes - offset < CountedStringBytes)
        return none;
    const uint8_t* header = parts.Parameters + offset;
    uint16_t bytes = Read<uint16_t>(header);
    uint64_t bufferOffset = Read<uint64_t>(header + CountedStringBufferOffset);
    uint64_t room = parts.ParameterBytes - offset;
    if (bufferOffset > room || room - bufferOffset < bytes)
        return none;
    return {header + bufferOffset, bytes, true};
}

// The rest of the parameter block from `offset`, when that lies inside it.
TExtraSource RestOfParameters(const TFileEventParts& parts, uint64_t offset)
{
    if (offset == 0 || offset >= parts.ParameterBytes)
        return {nullptr, 0, false};
    return {parts.Parameters + offset, parts.ParameterBytes - offset, false};
}

TExtraSource DataPart(const TFileEventParts& parts)
{
    return {parts.Data, parts.DataBytes, false};
}

// The parameter slots as the entry keeps them, the extra data to keep, and the
// values some operations take from the parameters.
struct TParameters {
    uint64_t Slots[6];
    TExtraSource Extra;
    uint32_t DesiredAccess;
    bool ReadInformation;  // a read whose data part is short enough to give Information
};

TParameters TakeParameters(const TFileEventParts& parts, int32_t operation, uint8_t minor)
{
    TParameters taken = {};
    uint32_t slotBytes = parts.ParameterBytes < ParameterSlotBytes ? parts.ParameterBytes : ParameterSlotBytes;
    if (slotBytes)
        memcpy(taken.Slots, parts.Parameters, slotBytes);
    uint64_t* slots = taken.Slots;
    switch (static_cast<uint8_t>(operation)) {
    case IrpMjCreate: {
        // Slot 0 holds the security context's offset; its access mask must lie inside the block.
        uint64_t at = static_cast<uint64_t>(static_cast<uint32_t>(slots[0])) + SecurityContextAccessOffset;
        if (at + sizeof(uint32_t) <= parts.ParameterBytes)
            taken.DesiredAccess = Read<uint32_t>(parts.Parameters + at);
        break;
    }
    case IrpMjRead:
        taken.Extra = DataPart(parts);
        taken.ReadInformation = parts.DataBytes != 0 && parts.DataBytes < ReadInformationLimit;
        break;
    case IrpMjQueryInformation:
    case IrpMjQueryEa:
        taken.Extra = DataPart(parts);
        break;
    case IrpMjSetInformation:
        taken.Extra = RestOfParameters(parts, slots[4]);
        break;
    case IrpMjSetVolumeInformation:
        slots[2] = 0;
        break;
    case IrpMjDirectoryControl:
        if (minor == IrpMnQueryDirectory && slots[1] != 0)
            taken.Extra = CountedStringAt(parts, slots[1]);
        break;
    case IrpMjQueryQuota:
        slots[2] = 0;
        slots[4] = 0;
        break;
    case IrpMjSetQuota:
        slots[1] = 0;
        break;
    case IrpMjNetworkQueryOpen:
        taken.Extra = RestOfParameters(parts, slots[1]);
        break;
    default:
        break;
    }
    return taken;
}

// The extra data as the entry keeps it: at most MaxExtraLength bytes, a file mask
// with its terminator inside that.
uint32_t CopyExtra(const TExtraSource& source, uint8_t* out)
{
    if (!source.Bytes)
        return 0;
    uint64_t room = source.Terminated ? MaxExtraLength - sizeof(wchar_t) : MaxExtraLength;
    uint32_t bytes = static_cast<uint32_t>(source.Length < room ? source.Length : room);
    if (bytes)
        memcpy(out, source.Bytes, bytes);
    if (!source.Terminated)
        return bytes;
    memset(out + bytes, 0, sizeof(wchar_t));
    return bytes + sizeof(wchar_t);
}

}  // namespace

bool LocateFileEventParts(const uint8_t* event, uint32_t eventBytes, TFileEventParts& parts)
{
    if (!event || eventBytes < FileEventFixedBytes)
        return false;
    uint64_t lengths[4];
    uint64_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        lengths[i] = Read<uint32_t>(event + FileEventLengths + 4 * i);
        sum += lengths[i];  // four 32-bit lengths cannot overflow 64 bits
    }
    uint64_t room = eventBytes - FileEventFixedBytes;
    if (sum > room)
        return false;
    const uint8_t* at = event + FileEventFixedBytes + lengths[0];
    parts.Parameters = at;
    parts.ParameterBytes = static_cast<uint32_t>(lengths[1]);
    at += lengths[1];
    parts.Data = at;
    parts.DataBytes = static_cast<uint32_t>(lengths[2]);
    at += lengths[2] + lengths[3];
    parts.Names = at;
    parts.NameBytes = static_cast<uint32_t>(room - sum);
    return true;
}

size_t BuildPathFromNames(const uint8_t* names, uint32_t nameBytes, wchar_t* out, size_t capacity)
{
    // A, B and C, then the two strings behind the path's own (P is B or C).
    TNameText texts[5];
    SplitNames(names, nameBytes, texts, 5);
    const TNameText& a = texts[0];
    size_t p = 1;
    if (StartsWith(a, L":") && texts[1].Units == 0)
        p = 2;
    const TNameText& pathText = texts[p];
    const TNameText& q = texts[p + 1];
    const TNameText& r = texts[p + 2];

    size_t written = 0;
    size_t total = 0;
    Put(pathText.Units ? pathText : (r.Units ? r : q), out, capacity, &written, &total);
    if (!SameText(r, a)) {
        if (!StartsWith(a, L":")) {
            Put(a, out, capacity, &written, &total);
        } else if (!StartsWith(a, NoErrorMarker)) {
            // A is ":XXXXXXXX-" and the error's text; a shorter A has no text.
            TNameText text = {a.Bytes, 0};
            if (a.Units >= ErrorTextStart)
                text = {a.Bytes + ErrorTextStart * 2, a.Units - ErrorTextStart};
            Put(ErrorPrefix, out, capacity, &written, &total);
            Put(text, out, capacity, &written, &total);
            Put(ErrorSuffix, out, capacity, &written, &total);
        }
    }
    if (capacity)
        out[written] = L'\0';
    return total;
}

bool IngestFileEvent(const uint8_t* event, uint32_t eventBytes, uint64_t threadId, int64_t completionTime)
{
    if (!event || eventBytes < FileEventFixedBytes)
        return false;
    int32_t operation = static_cast<int32_t>(event[FileEventOperation]) - FileEventOperationBias;
    uint32_t kind = event[FileEventFastIo] ? KindFastIo : KindIrp;
    if (operation == VolumeMountCode)
        DeviceNameMap.RefreshLocked();
    uint32_t status = Read<uint32_t>(event + FileEventStatus);
    uint32_t processId = Read<uint32_t>(event + FileEventProcessId);
    uint32_t instance = 0;
    if (!PassesRequestKind(operation, kind) || !PassesStatusAndProcess(true, status, processId, instance))
        return false;
    TFileEventParts parts;
    if (!LocateFileEventParts(event, eventBytes, parts))
        return false;

    // The path, built on the stack unless it is long, translated and filtered before
    // an entry is allocated.
    wchar_t local[LocalPathUnits];
    wchar_t* path = local;
    size_t units = BuildPathFromNames(parts.Names, parts.NameBytes, local, LocalPathUnits);
    if (units >= LocalPathUnits) {
        path = static_cast<wchar_t*>(HeapAllocZero((units + 1) * sizeof(wchar_t)));
        if (!path) {
            LogList.CountDropped();
            return false;
        }
        BuildPathFromNames(parts.Names, parts.NameBytes, path, units + 1);
    }
    bool passed = PassesTranslatedPath(path);
    TLogEntry* entry = nullptr;
    if (passed) {
        uint8_t minor = event[FileEventMinor];
        TParameters taken = TakeParameters(parts, operation, minor);
        uint8_t extra[MaxExtraLength];
        uint32_t extraBytes = CopyExtra(taken.Extra, extra);
        entry = CreateLogEntry(extraBytes ? extra : nullptr, extraBytes, path, wcslen(path));
        if (entry) {
            uint64_t issueTime = Read<uint64_t>(event + FileEventIssueTime);
            entry->Sequence = Read<uint32_t>(event + FileEventSequence);
            entry->Kind = kind;
            entry->TimeSent = EntryTimeOf(static_cast<int64_t>(issueTime));
            entry->Duration = ComputeDuration(issueTime, static_cast<uint64_t>(completionTime));
            entry->ProcessId = processId;
            entry->ThreadId = threadId;
            // A negative filter-manager code is kept as its byte, as every back-end keeps it.
            entry->MajorFunction = static_cast<uint8_t>(operation);
            entry->MinorFunction = minor;
            entry->FileObject = Read<uint64_t>(event + FileEventFileObject);
            entry->Status = status;
            entry->Transaction = 0;
            entry->TopLevelIrp = 0;
            entry->StackFlags = StackFlagsMarker;
            entry->Information = taken.ReadInformation ? parts.DataBytes : ~0ull;
            entry->IrpFlags = LogMarker32;
            entry->FileObjectFlags = LogMarker32;
            entry->DeviceObject = LogMarker64;
            entry->Irp = LogMarker64;
            entry->FsContext = LogMarker64;
            entry->FsContext2 = LogMarker64;
            entry->SectionObjectPointer = LogMarker64;
            entry->DesiredAccess = taken.DesiredAccess;
            memcpy(entry->Parameters, taken.Slots, sizeof(entry->Parameters));
            AppendCapturedEntry(entry, instance);
        } else {
            LogList.CountDropped();
        }
    }
    if (path != local)
        HeapRelease(path);
    return entry != nullptr;
}

VOID WINAPI FileTraceEventCallback(PEVENT_TRACE event)
{
    if (!event || event->Header.Size == 0 || !event->MofData || event->MofLength == 0)
        return;
    if (!FilterSettings.CaptureEvents)
        return;
    if (!IsEqualGUID(event->Header.Guid, FileTraceSessionGuid))
        return;
    IngestFileEvent(static_cast<const uint8_t*>(event->MofData), event->MofLength, event->Header.ThreadId,
                    event->Header.TimeStamp.QuadPart);
}
