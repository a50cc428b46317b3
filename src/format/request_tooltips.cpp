/*
 * Builds the longer descriptions of single log fields: stack flags, IRP and file object flags, the
 * top-level IRP, and copied FCB header and section pointer values. DescribeRequest extends text
 * already in the caller's buffer, while the others replace its content. The FCB and section texts
 * are first joined in a local array and then copied out, cut to the caller's capacity. Kernel
 * addresses are handled as plain numbers to print.
 */
#include "format/request_tooltips.h"

#include <cwchar>

#include "format/name_format.h"
#include "format/text_append.h"

namespace {

constexpr uint32_t StringTopLevelIrp = 84;
constexpr uint32_t LastFastIoPossible = 2;
constexpr size_t ScratchUnits = 511;

// Gives the value the pointer type that %p expects. It is an address copied from the log, so it
// must not be dereferenced or printed with %s.
const wchar_t* AsPointer(uint64_t value)
{
    return reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(value));
}

unsigned long High(int64_t value)
{
    return static_cast<unsigned long>(static_cast<uint64_t>(value) >> 32);
}

unsigned long Low(int64_t value)
{
    return static_cast<unsigned long>(static_cast<uint64_t>(value) & 0xFFFFFFFF);
}

// Joined items are copied as they are: at most capacity - 1 characters, and a
// terminator in the last unit.
void CopyJoined(const wchar_t* joined, wchar_t* buffer, size_t capacity)
{
    if (capacity == 0)
        return;
    AppendText(buffer, buffer + capacity, joined);
    buffer[capacity - 1] = L'\0';
}

}  // namespace

// Text must hold a string on entry, and the flag line is added below it. The text stays unchanged
// when the entry carries the marker instead of flags, or when fewer than 5 units are left after
// it.
void DescribeRequest(const TLogEntry& entry, wchar_t* text, size_t capacity)
{
    // Without a terminator inside the buffer this returns capacity, and the room test below then
    // rejects the call.
    size_t length = wcsnlen(text, capacity);
    if (entry.StackFlags == StackFlagsMarker || length + 1 + 4 > capacity)
        return;
    wchar_t line[ScratchUnits + 1] = L"";
    wchar_t* lineEnd = line + ScratchUnits + 1;
    uint8_t major = static_cast<uint8_t>(entry.MajorFunction);
    uint8_t minor = static_cast<uint8_t>(entry.MinorFunction);
    if (const TFlagName* table = GetStackFlagNames(major, minor))
        AppendFlagNames(line, lineEnd, table, LabelStackFlags, entry.StackFlags, false);
    else if (major != IrpMjDirectoryControl)
        AppendFormat(AppendLabel(line, lineEnd, LabelStackFlags), lineEnd, L"0x%02lX",
                     static_cast<unsigned long>(entry.StackFlags));
    TrimTrailingBlanks(line);
    wchar_t* position = AppendText(text + length, text + capacity, L"\r\n");
    // Takes off the existing text, the line end and the terminator. With capacity 100 and length
    // 10, 87 characters remain; the test above guarantees at least 2.
    size_t room = capacity - length - 3;
    size_t lineLength = wcslen(line);
    AppendText(position, text + capacity, line, lineLength < room ? lineLength : room);
}

void DescribeIrpFlags(uint32_t value, wchar_t* buffer, size_t capacity)
{
    FormatFlagNames(IrpFlagNames, LabelIrpFlags, value, buffer, capacity);
}

void DescribeFileObjectFlags(uint32_t value, wchar_t* buffer, size_t capacity)
{
    FormatFlagNames(FileObjectFlagNames, LabelFileObjectFlags, value, buffer, capacity);
}

void DescribeTopLevelIrp(uint64_t value, wchar_t* buffer, size_t capacity)
{
    if (capacity == 0)
        return;
    buffer[0] = L'\0';
    wchar_t* end = buffer + capacity;
    wchar_t* position = AppendStringFormat(buffer, end, StringTopLevelIrp, static_cast<unsigned long>(value));
    // The full 64-bit value is compared before any cut, so an address such as 0x100000002 is not
    // mistaken for code 2.
    if (const wchar_t* name = value <= 4 ? LookupName(TopLevelIrpNames, static_cast<int64_t>(value)) : nullptr)
        AppendFormat(position, end, L"\n%s", name);
}

void DescribeFcb(const TFcbHeaderCopy& header, wchar_t* buffer, size_t capacity)
{
    // Six items of at most ScratchUnits characters each, joined by line ends.
    wchar_t joined[6 * (ScratchUnits + 2)] = L"";
    wchar_t* end = joined + sizeof(joined) / sizeof(joined[0]);
    wchar_t scratch[ScratchUnits];
    wchar_t* position = joined;

    // The scratch buffer is reused for each named item, so its text must be appended to joined
    // before the next call overwrites it.
    FormatFlagNames(FcbFlagNames, LabelFcbFlags, header.Flags, scratch, ScratchUnits);
    position = AppendText(position, end, scratch);
    position = AppendText(position, end, L"\r\n");
    FormatIndexName(FastIoPossibleNames, LabelFastIoPossible, LastFastIoPossible, header.IsFastIoPossible, scratch,
                    ScratchUnits);
    position = AppendText(position, end, scratch);
    position = AppendText(position, end, L"\r\n");
    FormatFlagNames(FcbFlags2Names, LabelFcbFlags2, header.Flags2, scratch, ScratchUnits);
    position = AppendText(position, end, scratch);
    position = AppendText(position, end, L"\r\n");
    position = AppendFormat(position, end, L"Fcb->AllocationSize: %08lX-%08lX\r\n", High(header.AllocationSize),
                            Low(header.AllocationSize));
    position = AppendFormat(position, end, L"Fcb->FileSize: %08lX-%08lX\r\n", High(header.FileSize), Low(header.FileSize));
    AppendFormat(position, end, L"Fcb->ValidDataLength: %08lX-%08lX", High(header.ValidDataLength),
                 Low(header.ValidDataLength));
    CopyJoined(joined, buffer, capacity);
}

void DescribeSectionPointers(const TSectionPointersCopy& pointers, wchar_t* buffer, size_t capacity)
{
    // With 16 digits per pointer the text takes 70 characters of labels, 4 of line ends and 48 of
    // digits. These 122 and a terminator fit in 128 units, but a longer label or a fourth pointer
    // needs a larger array.
    wchar_t joined[128];
    AppendFormat(joined, joined + 128, L"Sop->DataSectionObject: %p\r\nSop->SharedCacheMap: %p\r\nSop->ImageSectionObject: %p",
                 AsPointer(pointers.DataSectionObject), AsPointer(pointers.SharedCacheMap),
                 AsPointer(pointers.ImageSectionObject));
    CopyJoined(joined, buffer, capacity);
}
