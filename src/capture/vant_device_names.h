// The names in the legacy driver's device list: an entry is a drive ("C:"), a native
// device name, or a native name followed by a comma, blanks and the drive it serves.
#pragma once
#include <cstddef>

// The name the Volumes menu shows for an entry: the entry when it starts with a drive;
// else the drive after its comma, or, when no drive follows, the native name before it.
void VantMenuName(const wchar_t* entry, wchar_t* name, size_t capacity);
// The native name the driver knows the device by: the entry up to its first comma.
void VantDeviceName(const wchar_t* entry, wchar_t* name, size_t capacity);
