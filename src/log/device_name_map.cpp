#include "log/device_name_map.h"

#include <winternl.h>
#include <cstring>
#include <cwchar>

#include "base/heap.h"

extern "C" {
NTSTATUS NTAPI NtOpenSymbolicLinkObject(PHANDLE linkHandle, ACCESS_MASK desiredAccess,
                                        POBJECT_ATTRIBUTES objectAttributes);
NTSTATUS NTAPI NtQuerySymbolicLinkObject(HANDLE linkHandle, PUNICODE_STRING linkTarget, PULONG returnedLength);
}

TDeviceNameMap DeviceNameMap;

namespace {

constexpr ACCESS_MASK SymbolicLinkQuery = 0x1;

bool IsAsciiLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

wchar_t UpperAscii(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

}  // namespace

// The target is written without a terminator and its length is given in bytes; Refresh adds the
// terminator.
bool QueryDriveLinkTarget(wchar_t letter, wchar_t* buffer, uint32_t capacityBytes, uint32_t* lengthBytes)
{
    wchar_t linkName[] = L"\\??\\A:";
    linkName[4] = letter;
    UNICODE_STRING name;
    name.Buffer = linkName;
    // Length leaves out the terminator: six characters make 12 bytes, against 14 for
    // MaximumLength.
    name.Length = sizeof(linkName) - sizeof(wchar_t);
    name.MaximumLength = sizeof(linkName);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);

    HANDLE link = nullptr;
    if (!NT_SUCCESS(NtOpenSymbolicLinkObject(&link, SymbolicLinkQuery, &attributes)))
        return false;

    UNICODE_STRING target;
    target.Buffer = buffer;
    target.Length = 0;
    // The field has 16 bits: without the cap, a capacity of 0x10000 would wrap to 0. 0xFFFE is the
    // largest even value.
    target.MaximumLength = static_cast<USHORT>(capacityBytes > 0xFFFE ? 0xFFFE : capacityBytes);
    NTSTATUS status = NtQuerySymbolicLinkObject(link, &target, nullptr);
    CloseHandle(link);
    if (!NT_SUCCESS(status))
        return false;
    *lengthBytes = target.Length;
    return true;
}

void TDeviceNameMap::Create(TLinkTargetQuery query)
{
    InitializeCriticalSection(&Mutex);
    LockDepth = 0;
    QueryTarget = query;
    LastMatched = DriveLetterCount;
    TargetBuffer = static_cast<wchar_t*>(HeapAllocZero(sizeof(wchar_t) * DeviceTargetUnits * DriveLetterCount));
    for (uint32_t i = 0; i < DriveLetterCount; ++i) {
        Targets[i].Text = TargetBuffer ? TargetBuffer + i * DeviceTargetUnits : nullptr;
        Targets[i].TargetBytes = 0;
    }
    Refresh();
}

void TDeviceNameMap::Destroy()
{
    for (TDeviceTarget& target : Targets)
        target = TDeviceTarget{};
    HeapRelease(TargetBuffer);
    TargetBuffer = nullptr;
    DeleteCriticalSection(&Mutex);
}

void TDeviceNameMap::Lock()
{
    EnterCriticalSection(&Mutex);
    // Changed only while the critical section is held, here after entering and in Unlock before
    // leaving. The owning thread may lock again, which raises the depth to 2.
    ++LockDepth;
}

void TDeviceNameMap::Unlock()
{
    --LockDepth;
    LeaveCriticalSection(&Mutex);
}

void TDeviceNameMap::Refresh()
{
    for (uint32_t i = 0; i < DriveLetterCount; ++i) {
        TDeviceTarget& target = Targets[i];
        target.TargetBytes = 0;
        if (!target.Text)
            continue;
        uint32_t bytes = 0;
        if (!QueryTarget(static_cast<wchar_t>(L'A' + i), target.Text, DeviceTargetUnits * sizeof(wchar_t), &bytes))
            continue;
        // A name that leaves no room for its terminator is not kept, and one shorter
        // than "X:" could make a rewritten path longer than the original.
        uint32_t units = bytes / sizeof(wchar_t);
        if (units >= DeviceTargetUnits || units < 2) {
            target.Text[0] = L'\0';
            continue;
        }
        target.Text[units] = L'\0';
        if (StripRedirectorPart(target.Text, nullptr))
            units = static_cast<uint32_t>(wcslen(target.Text));
        target.TargetBytes = units >= 2 ? units * sizeof(wchar_t) : 0;
    }
    LastMatched = DriveLetterCount;
    for (uint32_t i = 0; i < DriveLetterCount; ++i) {
        Nested[i] = false;
        uint32_t units = Targets[i].TargetBytes / sizeof(wchar_t);
        for (uint32_t j = 0; j < DriveLetterCount && units; ++j)
            if (j != i && Targets[j].TargetBytes > Targets[i].TargetBytes &&
                wmemcmp(Targets[j].Text, Targets[i].Text, units) == 0)
                Nested[i] = true;
    }
}

void TDeviceNameMap::RefreshLocked()
{
    Lock();
    Refresh();
    Unlock();
}

// Returns how many characters of the path the target covers, or 0 for no match. The comparison is
// case-sensitive.
uint32_t TDeviceNameMap::MatchLength(const wchar_t* path, size_t pathUnits, uint32_t index) const
{
    const TDeviceTarget& target = Targets[index];
    uint32_t units = target.TargetBytes / sizeof(wchar_t);
    if (units == 0 || pathUnits < units)
        return 0;
    // Device names share their beginnings ("\Device\HarddiskVolume"); their ends tell
    // them apart, so the last character is compared first.
    const wchar_t* text = target.Text;
    if (path[units - 1] != text[units - 1])
        return 0;
    for (uint32_t i = 0; i + 1 < units; ++i) {
        if (path[i] != text[i])
            return 0;
    }
    // The match must end at a component boundary: \Device\HarddiskVolume1 is refused for
    // \Device\HarddiskVolume10\a because the next character is 0. A target ending in a backslash
    // is at a boundary already.
    wchar_t next = path[units];
    if (next != L'\0' && next != L'\\' && target.Text[units - 1] != L'\\')
        return 0;
    return units;
}

namespace {

// The first `units` characters of the path (of pathUnits) become "X:".
void ReplaceWithDrive(wchar_t* path, size_t pathUnits, uint32_t index, uint32_t units)
{
    path[0] = static_cast<wchar_t>(L'A' + index);
    path[1] = L':';
    // The ranges overlap, hence memmove; the extra character is the terminator. With 29 characters
    // and 23 matched, 7 move to position 2. As targets have at least two characters, the path
    // never grows.
    memmove(path + 2, path + units, (pathUnits - units + 1) * sizeof(wchar_t));
}

}  // namespace

bool TDeviceNameMap::ReplacePrefix(wchar_t* path, uint32_t index)
{
    if (index >= DriveLetterCount)
        return false;
    size_t pathUnits = wcslen(path);
    uint32_t units = MatchLength(path, pathUnits, index);
    if (units == 0)
        return false;
    ReplaceWithDrive(path, pathUnits, index, units);
    return true;
}

bool TDeviceNameMap::Translate(wchar_t* path)
{
    Lock();
    bool translated = TranslateLocked(path);
    Unlock();
    return translated;
}

bool TDeviceNameMap::TranslateLocked(wchar_t* path)
{
    if (IsAsciiLetter(path[0]) && path[1] == L':')
        return true;
    if (path[0] == L'<' && path[1] == L'N' && path[2] == L'O') {
        // A driver's no-name marker keeps its first eight characters and a ">".
        if (wcsnlen(path, 9) == 9) {
            path[8] = L'>';
            path[9] = L'\0';
        }
        return true;
    }

    // One pass for the length, noting whether a redirector part ("\;") may be there.
    size_t pathUnits = 0;
    bool semicolon = false;
    for (; path[pathUnits] != L'\0'; ++pathUnits)
        semicolon |= path[pathUnits] == L';';

    wchar_t letter = 0;
    if (semicolon && StripRedirectorPart(path, &letter)) {
        if (ReplacePrefix(path, static_cast<uint32_t>(letter - L'A')))
            return true;
        pathUnits = wcslen(path);
    }
    // The volume of the path before is tried first; when no other name starts with
    // its name, its match is the only one.
    if (LastMatched < DriveLetterCount && !Nested[LastMatched]) {
        uint32_t units = MatchLength(path, pathUnits, LastMatched);
        if (units) {
            ReplaceWithDrive(path, pathUnits, LastMatched, units);
            return true;
        }
    }
    // Volumes can nest by name (HarddiskVolume1 and HarddiskVolume10): the longest
    // whole-component match is the right one.
    uint32_t bestIndex = DriveLetterCount;
    uint32_t bestUnits = 0;
    for (uint32_t i = 0; i < DriveLetterCount; ++i) {
        uint32_t units = MatchLength(path, pathUnits, i);
        if (units > bestUnits) {
            bestUnits = units;
            bestIndex = i;
        }
    }
    if (bestIndex < DriveLetterCount) {
        ReplaceWithDrive(path, pathUnits, bestIndex, bestUnits);
        LastMatched = bestIndex;
    }
    return bestIndex < DriveLetterCount;
}

// Cuts the part from the first "\;" up to the next backslash and reports its letter in upper case.
// The tests run left to right, so a text ending in "\;" stops at its terminator.
bool StripRedirectorPart(wchar_t* text, wchar_t* letter)
{
    wchar_t* marker = wcsstr(text, L"\\;");
    if (!marker || !IsAsciiLetter(marker[2]) || marker[3] != L':')
        return false;
    if (letter)
        *letter = UpperAscii(marker[2]);
    // Without a following backslash the text stays as it is, yet the letter is reported and the
    // result is true.
    wchar_t* rest = wcschr(marker + 2, L'\\');
    if (rest)
        memmove(marker, rest, (wcslen(rest) + 1) * sizeof(wchar_t));
    return true;
}
