#include "format/name_format.h"

#include <cwchar>

#include "base/resource_string.h"
#include "base/text_format.h"
#include "format/text_append.h"

namespace {

constexpr size_t IrpNameUnits = 128;
// One per thread: Find formats rows on several threads at once.
thread_local wchar_t IrpNameBuffer[IrpNameUnits];

}  // namespace

const wchar_t* LookupName(const TNameTable& table, int64_t code)
{
    // Computed in 64 bits, so a large unsigned code cannot wrap into range. With First -20, code
    // -20 gives index 0 and code 3 gives index 23.
    int64_t index = code - table.First;
    if (index < 0 || index >= table.Count)
        return nullptr;
    return table.Names[index];
}

const wchar_t* GetIrpName(int8_t major, uint8_t minor)
{
    wchar_t* end = IrpNameBuffer + IrpNameUnits;
    const wchar_t* majorName = LookupName(IrpMajorNames, major);
    if (!majorName) {
        // The cast to uint8_t stops sign extension: major -21 prints as EB, not FFFFFFEB.
        FormatText(IrpNameBuffer, IrpNameUnits, L"IRP_MJ_%02lX/IRP_MN_%02lX", static_cast<unsigned long>(static_cast<uint8_t>(major)),
                   static_cast<unsigned long>(minor));
        return IrpNameBuffer;
    }
    wchar_t* position = AppendText(IrpNameBuffer, end, majorName);
    const TNameTable* minors = major >= 0 ? GetIrpMinorNames(static_cast<uint8_t>(major)) : nullptr;
    if (minors) {
        // A minor code without a name in the table is left out, so a read with minor 0 is just
        // "IRP_MJ_READ".
        if (const wchar_t* minorName = LookupName(*minors, minor)) {
            position = AppendText(position, end, L"/");
            AppendText(position, end, minorName);
        }
    } else if (minor != 0) {
        // Reached for majors that have no minor table; minor 0 adds nothing there.
        AppendFormat(position, end, L"/IRP_MN_%02lX", static_cast<unsigned long>(minor));
    }
    return IrpNameBuffer;
}

const wchar_t* GetFastIoName(uint32_t code)
{
    return LookupName(FastIoNames, code);
}

const wchar_t* GetDriveTypeName(uint32_t type)
{
    return LookupName(DriveTypeNames, type);
}

namespace {

// Appends `prefix` and `text` only when both fit with the terminator.
bool AppendWhole(wchar_t*& position, wchar_t* end, const wchar_t* prefix, const wchar_t* text)
{
    size_t prefixLength = wcslen(prefix);
    size_t length = wcslen(text);
    // `position` is tested first, since a negative distance would become a huge size after the
    // cast.
    if (position >= end || prefixLength + length + 1 > static_cast<size_t>(end - position))
        return false;
    position = AppendText(position, end, prefix, prefixLength);
    position = AppendText(position, end, text, length);
    return true;
}

}  // namespace

wchar_t* AppendFlagNames(wchar_t* position, wchar_t* end, const TFlagName* table, uint32_t label, uint32_t value,
                         bool singleLine)
{
    const wchar_t* separator = singleLine ? L" " : L"\r\n";
    position = AppendLabel(position, end, label);
    if (value == 0) {
        position = AppendText(position, end, L"0");
        return AppendText(position, end, separator);
    }
    uint32_t left = value;
    bool named = false;
    // Single-line output skips the names, so `left` is still the full value below.
    if (!singleLine) {
        // A name is written whole or not at all; what is not named goes to the remainder.
        for (const TFlagName* row = table; row->Value != 0; ++row) {
            if (!(row->Value & left))
                continue;
            // Stopping here keeps the bit in `left`, so a name that does not fit still shows up in
            // the remainder. With IrpFlagNames, 0x4003 becomes
            // "IRP_NOCACHE|IRP_PAGING_IO|00004000" if there is room.
            if (!AppendWhole(position, end, named ? L"|" : L"", row->Name))
                break;
            named = true;
            left &= ~row->Value;
        }
    }
    if (left) {
        wchar_t digits[9];
        FormatText(digits, 9, L"%08lX", static_cast<unsigned long>(left));
        AppendWhole(position, end, named ? L"|" : L"", digits);
    }
    return AppendText(position, end, separator);
}

void FormatFlagNames(const TFlagName* table, uint32_t label, uint32_t value, wchar_t* buffer, size_t capacity)
{
    if (capacity == 0)
        return;
    wchar_t* end = buffer + capacity;
    buffer[0] = L'\0';
    wchar_t* position = AppendLabel(buffer, end, label);
    // Counted by hand from here on and kept in step with `position`.
    size_t remaining = static_cast<size_t>(end - position);  // the terminator included
    if (value == 0) {
        if (remaining >= 2)
            AppendText(position, end, L"0");
        return;
    }
    uint32_t left = value;
    for (const TFlagName* row = table; row->Value != 0; ++row) {
        if (!(row->Value & left))
            continue;
        // The name, its space and the terminator must all fit.
        size_t length = wcslen(row->Name);
        // With IrpFlagNames and 0x4001, "IRP_NOCACHE" needs 13 units and uses 12; the rest,
        // "0x00004000", then needs 11.
        if (length + 2 > remaining)
            break;
        position = AppendText(position, end, row->Name, length);
        position = AppendText(position, end, L" ");
        remaining -= length + 1;
        left &= ~row->Value;
    }
    // "0x" and eight digits, written only whole.
    if (left && remaining >= 11)
        AppendFormat(position, end, L"0x%08lX", static_cast<unsigned long>(left));
}

wchar_t* AppendIndexName(wchar_t* position, wchar_t* end, const TNameTable& table, uint32_t label, uint32_t index,
                         uint32_t highest, const wchar_t* separator)
{
    position = AppendLabel(position, end, label);
    // `highest` can end the range before the table does; an index above it or an empty element
    // prints as eight digits.
    const wchar_t* name = index <= highest ? LookupName(table, index) : nullptr;
    if (name)
        position = AppendText(position, end, name);
    else
        position = AppendFormat(position, end, L"%08lX", static_cast<unsigned long>(index));
    if (separator)
        position = AppendText(position, end, separator);
    return position;
}

// `highest` comes before `index` here but after it in AppendIndexName. Both are uint32_t, so
// swapped arguments compile without a message.
void FormatIndexName(const TNameTable& table, uint32_t label, uint32_t highest, uint32_t index, wchar_t* buffer,
                     size_t capacity)
{
    if (capacity == 0)
        return;
    wchar_t* end = buffer + capacity;
    buffer[0] = L'\0';
    wchar_t* position = AppendLabel(buffer, end, label);
    const wchar_t* name = index <= highest ? LookupName(table, index) : nullptr;
    // Eight digits and the terminator need nine units; with less room the number is dropped, not
    // cut.
    if (name)
        AppendText(position, end, name);
    else if (end - position > 8)
        AppendFormat(position, end, L"%08lX", static_cast<unsigned long>(index));
}
