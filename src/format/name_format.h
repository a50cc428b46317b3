// Printing request codes, flag words and enumerations by their symbolic names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/name_tables.h"

// The request's name, "IRP_MJ_READ/IRP_MN_MDL" for example. The text lives in one
// shared buffer until the next call (user-interface thread only).
const wchar_t* GetIrpName(int8_t major, uint8_t minor);
// Null for a code the table does not name.
const wchar_t* GetFastIoName(uint32_t code);
const wchar_t* GetDriveTypeName(uint32_t type);
// The name of `code` in `table`, or null (out of range or an empty element).
const wchar_t* LookupName(const TNameTable& table, int64_t code);

// Joined form: label, names joined by "|" and a hexadecimal remainder, then the
// separator (" " single-line, "\r\n" otherwise). Single-line prints the raw value.
wchar_t* AppendFlagNames(wchar_t* position, wchar_t* end, const TFlagName* table, uint32_t label, uint32_t value,
                         bool singleLine);
// Space-separated form into a buffer of `capacity` units: only names that fit
// whole, then "0x%08lX" of the rest when all of it fits.
void FormatFlagNames(const TFlagName* table, uint32_t label, uint32_t value, wchar_t* buffer, size_t capacity);
// Label, the name of `index` (up to `highest`) or "%08lX", then `separator` if any.
wchar_t* AppendIndexName(wchar_t* position, wchar_t* end, const TNameTable& table, uint32_t label, uint32_t index,
                         uint32_t highest, const wchar_t* separator);
void FormatIndexName(const TNameTable& table, uint32_t label, uint32_t highest, uint32_t index, wchar_t* buffer,
                     size_t capacity);
