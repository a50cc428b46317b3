// Names of completion statuses and I/O control codes.
#pragma once
#include <cstdint>

struct TCodeName {
    uint32_t Value;
    const wchar_t* Name;
};

// Sorted by value; generated from the platform's headers (generate_names.py).
extern const TCodeName StatusNames[];
extern const uint32_t StatusNameCount;
extern const TCodeName ControlCodeNames[];
extern const uint32_t ControlCodeNameCount;

// The status's name, or "0x%08lX" of it in a shared buffer valid until the next
// call that has to format.
const wchar_t* GetStatusName(uint32_t status);
// The control code's name, or "Unknown".
const wchar_t* GetControlCodeName(uint32_t code);
// The name of the device type (code >> 16) for 1 to 58, or "0x%08lX" of it in a
// shared buffer of its own.
const wchar_t* GetControlDeviceTypeName(uint32_t code);
const wchar_t* GetMethodName(uint32_t code);
// The name and, unless single-line, "\r\n" and the decomposition (string 57).
// The text is a heap block that the caller frees (HeapRelease); null when out of memory.
wchar_t* FormatControlCode(uint32_t code, bool singleLine);
// The same into a caller's buffer, cut to its capacity.
wchar_t* AppendControlCode(wchar_t* position, wchar_t* end, uint32_t code, bool singleLine);
