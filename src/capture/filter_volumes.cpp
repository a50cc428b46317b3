/*
 * Walks the filter manager's volumes, and the instances on one volume, through a table of
 * functions that the caller supplies. FillFilterVolumesMenu sends a TMenuFill through
 * ForEachFilterVolume to AddVolumeItem, which translates the name, finds or appends its menu item
 * and asks FilterHasInstanceOn whether to check it. Both walks go on while the calls succeed, so
 * the end of a list and an error stop them alike, and an open find handle is closed afterwards.
 */
#include "capture/filter_volumes.h"

#include <fltuser.h>
#include <cstring>
#include <cwchar>

#include "log/device_name_map.h"

namespace {

constexpr UINT FirstVolumeCommand = 41027;
// These 1022 bytes are 511 UTF-16 units, which is also the size of the name arrays in the walks.
constexpr DWORD EnumerationBytes = 1022;
constexpr HRESULT NoFilterLibrary = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

// This wrapper and those after it read their pointer in Optional at each call, so the constant
// table stays valid whether the functions are loaded before or after it is set up. The failure
// code for a null pointer ends a walk like an empty list.
HRESULT WINAPI LoadedVolumeFindFirst(int infoClass, LPVOID buffer, DWORD bytes, LPDWORD returned, HANDLE* find)
{
    return Optional.FilterVolumeFindFirst ? Optional.FilterVolumeFindFirst(infoClass, buffer, bytes, returned, find)
                                          : NoFilterLibrary;
}

HRESULT WINAPI LoadedVolumeFindNext(HANDLE find, int infoClass, LPVOID buffer, DWORD bytes, LPDWORD returned)
{
    return Optional.FilterVolumeFindNext ? Optional.FilterVolumeFindNext(find, infoClass, buffer, bytes, returned)
                                         : NoFilterLibrary;
}

HRESULT WINAPI LoadedVolumeFindClose(HANDLE find)
{
    return Optional.FilterVolumeFindClose ? Optional.FilterVolumeFindClose(find) : NoFilterLibrary;
}

HRESULT WINAPI LoadedInstanceFindFirst(LPCWSTR volume, int infoClass, LPVOID buffer, DWORD bytes, LPDWORD returned,
                                       HANDLE* find)
{
    return Optional.FilterVolumeInstanceFindFirst
               ? Optional.FilterVolumeInstanceFindFirst(volume, infoClass, buffer, bytes, returned, find)
               : NoFilterLibrary;
}

HRESULT WINAPI LoadedInstanceFindNext(HANDLE find, int infoClass, LPVOID buffer, DWORD bytes, LPDWORD returned)
{
    return Optional.FilterVolumeInstanceFindNext
               ? Optional.FilterVolumeInstanceFindNext(find, infoClass, buffer, bytes, returned)
               : NoFilterLibrary;
}

HRESULT WINAPI LoadedInstanceFindClose(HANDLE find)
{
    return Optional.FilterVolumeInstanceFindClose ? Optional.FilterVolumeInstanceFindClose(find) : NoFilterLibrary;
}

bool FindHandleOpen(HANDLE find)
{
    return find != INVALID_HANDLE_VALUE && find != nullptr;
}

// The volume name of a FilterVolumeBasicInformation entry, ended at its length and
// at what the call returned.
void VolumeName(const uint8_t* buffer, DWORD returned, wchar_t* name, size_t capacity)
{
    auto* basic = reinterpret_cast<const FILTER_VOLUME_BASIC_INFORMATION*>(buffer);
    // Limited first, because the name's length is derived from it and a larger count would let the
    // copy run past the buffer.
    if (returned > EnumerationBytes)
        returned = EnumerationBytes;
    // The name starts at byte 2, so 12 returned bytes hold at most (12 - 2) / 2 = 5 units, even if
    // the length field claims more.
    size_t available = returned > offsetof(FILTER_VOLUME_BASIC_INFORMATION, FilterVolumeName)
                           ? (returned - offsetof(FILTER_VOLUME_BASIC_INFORMATION, FilterVolumeName)) / sizeof(wchar_t)
                           : 0;
    size_t chars = basic->FilterVolumeNameLength / sizeof(wchar_t);
    if (chars > available)
        chars = available;
    if (chars > capacity - 1)
        chars = capacity - 1;
    wmemcpy(name, basic->FilterVolumeName, chars);
    name[chars] = L'\0';
}

// The menu item whose text, up to its first character at or below the blank, is
// `name` (ignoring case): its command id, -1 for an item without one, or 0.
UINT FindMenuItem(HMENU menu, const wchar_t* name)
{
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[300] = L"";
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING | MIIM_ID;
        info.dwTypeData = text;
        info.cch = 299;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info))
            continue;
        // An item reading "C: Data" is compared as "C:".
        for (wchar_t* c = text; *c; ++c) {
            if (*c <= L' ') {
                *c = L'\0';
                break;
            }
        }
        // An item without an id still counts as found, so no second one is appended; -1 keeps it
        // apart from 0, which means no match.
        if (_wcsicmp(text, name) == 0)
            return info.wID ? info.wID : static_cast<UINT>(-1);
    }
    return 0;
}

struct TMenuFill {
    const TFilterVolumeFunctions* Functions;
    const wchar_t* FilterName;
    HMENU Menu;
    UINT NextCommand;
};

bool AddVolumeItem(const wchar_t* listed, void* context)
{
    auto* fill = static_cast<TMenuFill*>(context);
    wchar_t name[EnumerationBytes / 2];
    // The copy is translated, while `listed` keeps the filter manager's own name for the instance
    // query below. It fits because the walk's name array has the same size.
    wcscpy(name, listed);
    DeviceNameMap.Translate(name);
    UINT item = FindMenuItem(fill->Menu, name);
    if (!item) {
        // Numbers are used up by appended items only: two new volumes with an existing one between
        // them get 41027 and 41028.
        item = fill->NextCommand++;
        AppendMenuW(fill->Menu, MF_STRING, item, name);
    }
    // An item without an id cannot be addressed by command, so it is left as it is and the
    // instance query is skipped.
    if (item != static_cast<UINT>(-1) && FilterHasInstanceOn(*fill->Functions, fill->FilterName, listed))
        CheckMenuItem(fill->Menu, item, MF_BYCOMMAND | MF_CHECKED);
    return true;
}

}  // namespace

// The initialisers go by position and must follow the order of the structure's members. The volume
// and instance forms of FindNext and FindClose have the same signatures, so swapping them would
// still compile.
const TFilterVolumeFunctions LoadedFilterVolumeFunctions = {
    LoadedVolumeFindFirst,   LoadedVolumeFindNext,   LoadedVolumeFindClose,
    LoadedInstanceFindFirst, LoadedInstanceFindNext, LoadedInstanceFindClose,
};

void ForEachFilterVolume(const TFilterVolumeFunctions& functions, TVolumeVisitor visit, void* context)
{
    alignas(8) uint8_t buffer[EnumerationBytes + 2];
    DWORD returned = 0;
    // Starts as invalid so that nothing is closed when the first call fails without storing a
    // handle.
    HANDLE find = INVALID_HANDLE_VALUE;
    HRESULT result = functions.VolumeFindFirst(FilterVolumeBasicInformation, buffer, EnumerationBytes, &returned, &find);
    while (SUCCEEDED(result)) {
        // The name lasts for one round; a visitor that wants to keep it must copy it.
        wchar_t name[EnumerationBytes / 2];
        VolumeName(buffer, returned, name, EnumerationBytes / 2);
        if (!visit(name, context))
            break;
        result = functions.VolumeFindNext(find, FilterVolumeBasicInformation, buffer, EnumerationBytes, &returned);
    }
    if (FindHandleOpen(find))
        functions.VolumeFindClose(find);
}

bool FilterHasInstanceOn(const TFilterVolumeFunctions& functions, const wchar_t* filterName, const wchar_t* volumeName)
{
    alignas(8) uint8_t buffer[EnumerationBytes];
    DWORD returned = 0;
    HANDLE find = INVALID_HANDLE_VALUE;
    size_t filterChars = wcslen(filterName);
    bool found = false;
    HRESULT result =
        functions.InstanceFindFirst(volumeName, InstanceFullInformation, buffer, EnumerationBytes, &returned, &find);
    // Stops at the first match, since a filter can have several instances on a volume and one is
    // enough.
    while (SUCCEEDED(result) && !found) {
        auto* full = reinterpret_cast<const INSTANCE_FULL_INFORMATION*>(buffer);
        DWORD valid = returned < EnumerationBytes ? returned : EnumerationBytes;
        // The name must lie inside what came back.
        if (valid >= sizeof(*full) && full->FilterNameBufferOffset + static_cast<DWORD>(full->FilterNameLength) <= valid &&
            full->FilterNameLength == filterChars * sizeof(wchar_t)) {
            // The name in the buffer is counted, not terminated, so it is copied before the
            // comparison. Only names of the filter's own length get here: for "MSpy" that is 8
            // bytes, and the terminator goes to index 4.
            wchar_t name[EnumerationBytes / 2];
            memcpy(name, buffer + full->FilterNameBufferOffset, full->FilterNameLength);
            name[filterChars] = L'\0';
            found = _wcsicmp(name, filterName) == 0;
        }
        if (!found)
            result = functions.InstanceFindNext(find, InstanceFullInformation, buffer, EnumerationBytes, &returned);
    }
    if (FindHandleOpen(find))
        functions.InstanceFindClose(find);
    return found;
}

void FillFilterVolumesMenu(const TFilterVolumeFunctions& functions, const wchar_t* filterName, HMENU menu)
{
    // The walk finishes before this function returns, so its context can live on the stack.
    TMenuFill fill = {&functions, filterName, menu, FirstVolumeCommand};
    ForEachFilterVolume(functions, AddVolumeItem, &fill);
}
