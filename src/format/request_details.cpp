#include "format/request_details.h"

#include <cstring>
#include <cwchar>

#include "base/heap.h"
#include "format/code_names.h"
#include "format/name_format.h"
#include "format/text_append.h"

namespace {

constexpr size_t WorkUnits = 1024;
// All 64 bits set marks an entry without a result value. Compare the full 64-bit field with it:
// cut to 32 bits it becomes 0xFFFFFFFF, which a real value could also give.
constexpr uint64_t NoInformation = ~0ull;
// A Fast I/O entry with this status gets no details, whatever its code.
constexpr uint32_t FastIoStatusNone = 0xFFFFFFFF;
// 96 bytes make 6 rows of 16. A full row takes 48 units of hex, 1 blank, 16 characters and a line
// end, 67 in all, so the dump needs at most 402 of the 1024 work units.
constexpr uint32_t DumpBytes = 96;

// String-table formats.
constexpr uint32_t StringReadOffset = 46;
constexpr uint32_t StringWriteOffset = 50;
constexpr uint32_t StringAllocationSize = 68;
constexpr uint32_t StringEndOfFile = 69;
constexpr uint32_t StringNumberOfLinks = 70;
constexpr uint32_t StringDeletePending = 71;
constexpr uint32_t StringRenameFileObject = 75;
constexpr uint32_t StringReplaceIfExists = 76;
constexpr uint32_t StringDeleteFile = 77;
constexpr uint32_t StringFileMask = 87;
constexpr uint32_t StringRead = 136;
constexpr uint32_t StringWritten = 137;
constexpr uint32_t StringLength = 138;
constexpr uint32_t StringTransaction = 151;

// Highest named codes of the tables printed here.
constexpr uint32_t LastDisposition = 5;
// This bound and the others here are passed beside their tables, so a table and its bound must
// change together.
constexpr uint32_t LastCreateResult = 6;
constexpr uint32_t LastFileInformationClass = 40;
constexpr uint32_t LastFsInformationClass = 9;
constexpr uint32_t LastDeviceType = 59;

// File information classes and Fast I/O codes the details are chosen by.
constexpr uint32_t FileBasicInformation = 4;
constexpr uint32_t FileStandardInformation = 5;
constexpr uint32_t FileRenameInformation = 10;
constexpr uint32_t FileDispositionInformation = 13;
constexpr uint32_t FileAllocationInformation = 19;
constexpr uint32_t FileEndOfFileInformation = 20;
constexpr uint32_t FileNetworkOpenInformation = 34;
constexpr uint32_t FileIdBothDirectoryInformation = 37;
constexpr uint32_t FileIdFullDirectoryInformation = 38;

constexpr uint32_t FastIoRead = 2;
constexpr uint32_t FastIoWrite = 3;
constexpr uint32_t FastIoQueryBasicInfo = 4;
constexpr uint32_t FastIoQueryStandardInfo = 5;
constexpr uint32_t FastIoDeviceControl = 10;
constexpr uint32_t FastIoMdlRead = 13;
constexpr uint32_t FastIoMdlWrite = 15;
constexpr uint32_t FastIoQueryOpen = 22;

// A work buffer: the builders write only between Text and End.
struct TWork {
    wchar_t* Text;
    wchar_t* End;
    // Where the next append starts. The append functions return the new end, and a result not
    // stored here lets the next append overwrite the text just written.
    wchar_t* Position;
    // Written between items: a space in the single-line form, a line end otherwise.
    const wchar_t* Separator;

    void Add(const wchar_t* text) { Position = AppendText(Position, End, text); }
    void Separate() { Add(Separator); }
};

// After true, the caller owes exactly one CloseWork. After false there is no buffer, and neither a
// builder nor CloseWork may run.
bool OpenWork(TWork& work, bool singleLine)
{
    work.Text = static_cast<wchar_t*>(HeapAllocZero(WorkUnits * sizeof(wchar_t)));
    work.End = work.Text + WorkUnits;
    work.Position = work.Text;
    work.Separator = singleLine ? L" " : L"\r\n";
    return work.Text != nullptr;
}

// Copy-out of a builder's text: trailing blanks go, at most capacity - 1 characters
// are copied, the last unit always holds a terminator, and the work buffer is freed.
void CloseWork(TWork& work, wchar_t* buffer, size_t capacity)
{
    // Trimming before the copy keeps a separator left by the last item from using up the caller's
    // capacity.
    TrimTrailingBlanks(work.Text);
    AppendText(buffer, buffer + capacity, work.Text);
    // Needs a capacity of at least 1, which both entry points ensure by returning early on 0.
    buffer[capacity - 1] = L'\0';
    HeapRelease(work.Text);
}

// Fields of the request's data are read only where the driver's byte count covers them.
bool Covers(const TLogEntry& entry, uint32_t offset, uint32_t size)
{
    return EntryExtraData(entry) && entry.ExtraLength >= offset + size;
}

template <typename T>
T ReadExtra(const TLogEntry& entry, uint32_t offset)
{
    T value;
    memcpy(&value, EntryExtraData(entry) + offset, sizeof(T));
    return value;
}

// The value is made unsigned before the shift, so a negative one brings in no sign bits. For
// 0x123456789 High gives 1 and Low gives 0x23456789.
unsigned long High(int64_t value)
{
    return static_cast<unsigned long>(static_cast<uint64_t>(value) >> 32);
}

unsigned long Low(int64_t value)
{
    return static_cast<unsigned long>(static_cast<uint64_t>(value) & 0xFFFFFFFF);
}

// A field that the data does not fully cover is left out together with its separator, so short
// data leaves no gap in the text.
void AddLargeValue(TWork& work, const TLogEntry& entry, uint32_t format, uint32_t offset)
{
    if (!Covers(entry, offset, 8))
        return;
    int64_t value = ReadExtra<int64_t>(entry, offset);
    work.Position = AppendStringFormat(work.Position, work.End, format, High(value), Low(value));
    work.Separate();
}

void AddAttributes(TWork& work, const TLogEntry& entry, uint32_t offset, bool singleLine)
{
    if (Covers(entry, offset, 4))
        work.Position = AppendFlagNames(work.Position, work.End, FileAttributeNames, LabelFileAttributes,
                                        ReadExtra<uint32_t>(entry, offset), singleLine);
}

// The top byte of options is the disposition and the low 24 bits are the option flags: 0x01000021
// gives disposition 1 and flags 0x21.
void CreateDetails(TWork& work, uint32_t options, uint32_t access, uint16_t attributes, uint16_t share,
                   uint64_t information, uint32_t status, bool singleLine)
{
    work.Position = AppendIndexName(work.Position, work.End, CreateDispositionNames, 0, options >> 24,
                                    LastDisposition, work.Separator);
    work.Position = AppendFlagNames(work.Position, work.End, CreateOptionNames, LabelCreateOptions,
                                    options & 0xFFFFFF, singleLine);
    work.Position = AppendFlagNames(work.Position, work.End, DesiredAccessNames, LabelDesiredAccess, access, singleLine);
    work.Position = AppendFlagNames(work.Position, work.End, ShareAccessNames, LabelShareAccess, share, singleLine);
    work.Position = AppendFlagNames(work.Position, work.End, FileAttributeNames, LabelFileAttributes, attributes,
                                    singleLine);
    // The result value names what the create did only if it succeeded, so other statuses skip it,
    // as does an entry without a value.
    if (status == 0 && information != NoInformation)
        work.Position = AppendIndexName(work.Position, work.End, CreateResultNames, LabelCreateResult,
                                        static_cast<uint32_t>(information), LastCreateResult, work.Separator);
}

void ReadWriteDetails(TWork& work, const TLogEntry& entry, uint32_t offsetHigh, uint32_t offsetLow, uint32_t length,
                      uint32_t information, bool isRead, bool singleLine)
{
    work.Position = AppendStringFormat(work.Position, work.End, isRead ? StringReadOffset : StringWriteOffset,
                                       static_cast<unsigned long>(offsetHigh), static_cast<unsigned long>(offsetLow),
                                       static_cast<unsigned long>(length));
    work.Separate();
    if (entry.Information != NoInformation) {
        work.Position = AppendStringFormat(work.Position, work.End, isRead ? StringRead : StringWritten,
                                           static_cast<unsigned long>(information));
        work.Separate();
    }
    if (singleLine || !EntryExtraData(entry))
        return;
    uint32_t count = entry.ExtraLength < DumpBytes ? entry.ExtraLength : DumpBytes;
    for (uint32_t line = 0; line < count; line += 16) {
        uint32_t lineEnd = line + 16 < count ? line + 16 : count;
        for (uint32_t i = line; i < lineEnd; ++i)
            work.Position = AppendFormat(work.Position, work.End, L"%02X ", static_cast<unsigned>(EntryExtraData(entry)[i]));
        work.Add(L" ");
        for (uint32_t i = line; i < lineEnd; ++i) {
            uint8_t byte = EntryExtraData(entry)[i];
            wchar_t shown = (byte >= 0x20 && byte <= 0x7F) ? static_cast<wchar_t>(byte) : L'.';
            work.Position = AppendText(work.Position, work.End, &shown, 1);
        }
        work.Add(L"\r\n");
    }
}

void InfoClassDetails(TWork& work, const TLogEntry& entry, uint32_t infoClass, bool singleLine)
{
    work.Position = AppendIndexName(work.Position, work.End, FileInformationClassNames, 0, infoClass,
                                    LastFileInformationClass, nullptr);
    if (!EntryExtraData(entry) || entry.ExtraLength == 0)
        return;
    work.Separate();
    switch (infoClass) {
    case FileBasicInformation:
        AddAttributes(work, entry, 32, singleLine);
        break;
    case FileStandardInformation:
        AddLargeValue(work, entry, StringAllocationSize, 0);
        AddLargeValue(work, entry, StringEndOfFile, 8);
        if (Covers(entry, 16, 4)) {
            work.Position = AppendStringFormat(work.Position, work.End, StringNumberOfLinks,
                                               static_cast<unsigned>(ReadExtra<uint32_t>(entry, 16)));
            work.Separate();
        }
        if (Covers(entry, 20, 1))
            work.Position = AppendStringFormat(work.Position, work.End, StringDeletePending,
                                               static_cast<unsigned>(EntryExtraData(entry)[20]));
        break;
    case FileRenameInformation:
        work.Position = AppendStringFormat(work.Position, work.End, StringRenameFileObject,
                                           static_cast<unsigned long>(entry.Parameters[2]));
        work.Separate();
        work.Position = AppendStringFormat(work.Position, work.End, StringReplaceIfExists,
                                           static_cast<unsigned>(entry.Parameters[3] & 0xFF));
        break;
    case FileDispositionInformation:
        if (Covers(entry, 0, 1))
            work.Position = AppendStringFormat(work.Position, work.End, StringDeleteFile,
                                               static_cast<unsigned>(EntryExtraData(entry)[0]));
        break;
    case FileAllocationInformation:
        AddLargeValue(work, entry, StringAllocationSize, 0);
        break;
    case FileEndOfFileInformation:
        AddLargeValue(work, entry, StringEndOfFile, 0);
        break;
    case FileNetworkOpenInformation:
        AddLargeValue(work, entry, StringAllocationSize, 32);
        AddLargeValue(work, entry, StringEndOfFile, 40);
        AddAttributes(work, entry, 48, singleLine);
        break;
    default:
        break;
    }
}

void DirectoryDetails(TWork& work, const TLogEntry& entry, uint32_t infoClass)
{
    work.Position = AppendIndexName(work.Position, work.End, FileInformationClassNames, 0, infoClass,
                                    LastFileInformationClass, nullptr);
    work.Separate();
    bool listing = (infoClass >= 1 && infoClass <= 3) || infoClass == FileIdBothDirectoryInformation ||
                   infoClass == FileIdFullDirectoryInformation;
    if (!listing)
        return;
    // The mask is UTF-16 text of ExtraLength bytes; take a terminated copy.
    wchar_t mask[MaxExtraLength / sizeof(wchar_t) + 1];
    size_t units = EntryExtraData(entry) ? entry.ExtraLength / sizeof(wchar_t) : 0;
    if (units)
        memcpy(mask, EntryExtraData(entry), units * sizeof(wchar_t));
    mask[units] = L'\0';
    work.Position =
        AppendStringFormat(work.Position, work.End, StringFileMask, entry.ExtraLength ? mask : L"<all files>");
}

// Works from the request's parameters alone; captured volume data is not decoded.
void VolumeInfoDetails(TWork& work, uint32_t infoClass, uint32_t length)
{
    work.Position = AppendIndexName(work.Position, work.End, FsInformationClassNames, 0, infoClass,
                                    LastFsInformationClass, work.Separator);
    work.Position = AppendStringFormat(work.Position, work.End, StringLength, static_cast<unsigned long>(length));
}

void TransactionDetails(TWork& work, uint64_t transaction, uint32_t mask, bool singleLine)
{
    // The operation is always named; in the single-line form its line end becomes a space.
    work.Position = AppendFlagNames(work.Position, work.End, TransactionNotifyNames, LabelTransactionOperation, mask,
                                    false);
    // The distance test comes first so that Position[-2] is not read before the start of the
    // buffer when fewer than two characters were written.
    if (singleLine && work.Position - work.Text >= 2 && work.Position[-2] == L'\r') {
        work.Position -= 2;
        work.Add(L" ");
    }
    // The transaction value is turned into a pointer only to be printed; it is not followed.
    work.Position = AppendStringFormat(work.Position, work.End, StringTransaction,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(transaction)));
}

uint32_t Low32(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

// Whether a builder applies; no work buffer is taken for the requests without one.
// Every code accepted here must have its case in FormatIrpDetails.
bool HasIrpDetails(const TLogEntry& entry)
{
    // The cast folds negative codes into a byte: -19 becomes 0xED, the value of IrpMjVolumeMount.
    // FormatIrpDetails must use the same cast for its cases to match.
    switch (static_cast<uint8_t>(entry.MajorFunction)) {
    case IrpMjCreate:
    case IrpMjRead:
    case IrpMjWrite:
    case IrpMjQueryInformation:
    case IrpMjSetInformation:
    case IrpMjQueryVolumeInformation:
    case IrpMjSetVolumeInformation:
    case IrpMjDeviceControl:
    case IrpMjInternalDeviceControl:
    case TransactionNotifyCode:
    case IrpMjVolumeMount:
    case IrpMjNetworkQueryOpen:
        return true;
    case IrpMjDirectoryControl:
        // Other minor codes, such as the change notification, have no search mask to show.
        return entry.MinorFunction == IrpMnQueryDirectory;
    case IrpMjFileSystemControl:
        // A control code is present only in user requests; a mount, for example, uses its
        // parameters differently.
        return entry.MinorFunction == IrpMnUserFsRequest;
    default:
        return false;
    }
}

// The codes accepted here must match the cases in FormatFastIoDetails. A code added only here
// would take a work buffer and still give empty text.
bool HasFastIoDetails(const TLogEntry& entry)
{
    switch (entry.MajorFunction) {
    case FastIoRead:
    case FastIoMdlRead:
    case FastIoWrite:
    case FastIoMdlWrite:
    case FastIoQueryBasicInfo:
    case FastIoQueryStandardInfo:
    case FastIoDeviceControl:
    case FastIoQueryOpen:
        return entry.Status != FastIoStatusNone;
    default:
        return false;
    }
}

}  // namespace

void FormatIrpDetails(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine)
{
    if (capacity == 0)
        return;
    buffer[0] = L'\0';
    TWork work;
    if (!HasIrpDetails(entry) || !OpenWork(work, singleLine))
        return;
    const uint64_t* slot = entry.Parameters;
    switch (static_cast<uint8_t>(entry.MajorFunction)) {
    case IrpMjCreate:
        CreateDetails(work, Low32(slot[1]), EntryTail(entry).DesiredAccess, static_cast<uint16_t>(slot[2]),
                      static_cast<uint16_t>(slot[2] >> 16), entry.Information, entry.Status, singleLine);
        break;
    case IrpMjRead:
    case IrpMjWrite:
        ReadWriteDetails(work, entry, static_cast<uint32_t>(slot[2] >> 32), Low32(slot[2]), Low32(slot[0]),
                         Low32(entry.Information), static_cast<uint8_t>(entry.MajorFunction) == IrpMjRead, singleLine);
        break;
    case IrpMjQueryInformation:
    case IrpMjSetInformation:
        InfoClassDetails(work, entry, Low32(slot[1]), singleLine);
        break;
    case IrpMjQueryVolumeInformation:
    case IrpMjSetVolumeInformation:
        VolumeInfoDetails(work, Low32(slot[1]), Low32(slot[0]));
        break;
    case IrpMjDirectoryControl:
        DirectoryDetails(work, entry, Low32(slot[2]));
        break;
    case IrpMjFileSystemControl:
    case IrpMjDeviceControl:
    case IrpMjInternalDeviceControl:
        work.Position = AppendControlCode(work.Position, work.End, Low32(slot[2]), singleLine);
        break;
    case TransactionNotifyCode:
        TransactionDetails(work, EntryTail(entry).Transaction, entry.MinorFunction, singleLine);
        break;
    case IrpMjVolumeMount:
        work.Position = AppendIndexName(work.Position, work.End, DeviceTypeNames, LabelDeviceType, Low32(slot[0]),
                                        LastDeviceType, nullptr);
        break;
    case IrpMjNetworkQueryOpen:
        InfoClassDetails(work, entry, FileNetworkOpenInformation, singleLine);
        break;
    }
    CloseWork(work, buffer, capacity);
}

void FormatFastIoDetails(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine)
{
    if (capacity == 0)
        return;
    buffer[0] = L'\0';
    TWork work;
    if (!HasFastIoDetails(entry) || !OpenWork(work, singleLine))
        return;
    uint64_t offset = static_cast<uint64_t>(EntryTail(entry).FastIoOffset);
    switch (entry.MajorFunction) {
    case FastIoRead:
    case FastIoMdlRead:
    case FastIoWrite:
    case FastIoMdlWrite: {
        bool isRead = entry.MajorFunction == FastIoRead || entry.MajorFunction == FastIoMdlRead;
        ReadWriteDetails(work, entry, static_cast<uint32_t>(offset >> 32), Low32(offset), EntryTail(entry).FastIoLength,
                         Low32(entry.Information), isRead, singleLine);
        break;
    }
    case FastIoQueryBasicInfo:
        InfoClassDetails(work, entry, FileBasicInformation, singleLine);
        break;
    case FastIoQueryStandardInfo:
        InfoClassDetails(work, entry, FileStandardInformation, singleLine);
        break;
    case FastIoDeviceControl:
        work.Position = AppendControlCode(work.Position, work.End, Low32(entry.Parameters[2]), singleLine);
        break;
    case FastIoQueryOpen:
        InfoClassDetails(work, entry, FileNetworkOpenInformation, singleLine);
        break;
    }
    CloseWork(work, buffer, capacity);
}
