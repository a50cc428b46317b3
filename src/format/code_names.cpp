#include "format/code_names.h"

#include <algorithm>

#include "base/heap.h"
#include "base/text_format.h"
#include "format/name_format.h"
#include "format/text_append.h"

namespace {

constexpr uint32_t StringControlCodeParts = 57;
constexpr uint32_t LastControlDeviceType = 58;  // FILE_DEVICE_FIPS
constexpr size_t ControlCodeTextUnits = 256;

// One per thread: Find formats rows on several threads at once.
thread_local wchar_t StatusBuffer[16];
thread_local wchar_t DeviceTypeBuffer[16];

const wchar_t* FindName(const TCodeName* table, uint32_t count, uint32_t value)
{
    const TCodeName* end = table + count;
    // Gives the first entry not below `value`, which may be a larger one or `end`; hence both
    // tests below.
    const TCodeName* found =
        std::lower_bound(table, end, value, [](const TCodeName& entry, uint32_t v) { return entry.Value < v; });
    return found != end && found->Value == value ? found->Name : nullptr;
}

}  // namespace

const wchar_t* GetStatusName(uint32_t status)
{
    if (const wchar_t* name = FindName(StatusNames, StatusNameCount, status))
        return name;
    FormatText(StatusBuffer, 16, L"0x%08lX", static_cast<unsigned long>(status));
    return StatusBuffer;
}

const wchar_t* GetControlCodeName(uint32_t code)
{
    const wchar_t* name = FindName(ControlCodeNames, ControlCodeNameCount, code);
    return name ? name : L"Unknown";
}

const wchar_t* GetControlDeviceTypeName(uint32_t code)
{
    uint32_t deviceType = code >> 16;
    // Types 0 and 59 have table entries too, but come out as numbers here.
    if (deviceType >= 1 && deviceType <= LastControlDeviceType)
        return LookupName(DeviceTypeNames, deviceType);
    FormatText(DeviceTypeBuffer, 16, L"0x%08lX", static_cast<unsigned long>(deviceType));
    return DeviceTypeBuffer;
}

const wchar_t* GetMethodName(uint32_t code)
{
    static const wchar_t* const Methods[] = {L"METHOD_BUFFERED", L"METHOD_IN_DIRECT", L"METHOD_OUT_DIRECT",
                                             L"METHOD_NEITHER"};
    return Methods[code & 3];
}

wchar_t* AppendControlCode(wchar_t* position, wchar_t* end, uint32_t code, bool singleLine)
{
    position = AppendText(position, end, GetControlCodeName(code));
    if (singleLine)
        return position;
    position = AppendText(position, end, L"\r\n");
    // For 0x0022E00B the fields are device type 0x22 (FILE_DEVICE_UNKNOWN), access 3, function
    // 0x802 and method 3 (METHOD_NEITHER).
    return AppendStringFormat(position, end, StringControlCodeParts, GetControlDeviceTypeName(code),
                              (code >> 14) & 3, (code >> 2) & 0xFFF, GetMethodName(code));
}

wchar_t* FormatControlCode(uint32_t code, bool singleLine)
{
    auto* text = static_cast<wchar_t*>(HeapAllocZero(ControlCodeTextUnits * sizeof(wchar_t)));
    if (text)
        AppendControlCode(text, text + ControlCodeTextUnits, code, singleLine);
    return text;
}
