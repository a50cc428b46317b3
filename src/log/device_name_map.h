// Native device names of the drive letters, used to rewrite driver paths in place
// ("\Device\HarddiskVolume2\x" becomes "C:\x").
#pragma once
#include <windows.h>
#include <cstdint>

constexpr uint32_t DriveLetterCount = 26;
constexpr uint32_t DeviceTargetUnits = 260;  // text buffer of one letter, in UTF-16 units

// Reads the target of the link "\??\<letter>:" into `buffer` (capacityBytes bytes).
// On success stores the target's length in bytes and returns true. The default
// asks the object manager; tests pass their own to produce states a machine cannot.
using TLinkTargetQuery = bool (*)(wchar_t letter, wchar_t* buffer, uint32_t capacityBytes, uint32_t* lengthBytes);
bool QueryDriveLinkTarget(wchar_t letter, wchar_t* buffer, uint32_t capacityBytes, uint32_t* lengthBytes);

struct TDeviceTarget {
    wchar_t* Text;         // DeviceTargetUnits units inside TargetBuffer
    uint32_t TargetBytes;  // length of the native name in bytes; 0 = letter not mapped
};

struct TDeviceNameMap {
    TDeviceTarget Targets[DriveLetterCount];
    wchar_t* TargetBuffer;
    // Guards Targets and the path filter's pattern lists; recursive for its owner.
    CRITICAL_SECTION Mutex;
    uint32_t LockDepth;
    TLinkTargetQuery QueryTarget;
    // The letter whose name prefixed the last path translated (DriveLetterCount: none),
    // tried first: paths come in runs of one volume. Under the lock.
    uint32_t LastMatched;
    // Per letter: another letter's name starts with this one's, so a match of this
    // one alone may not be the longest.
    bool Nested[DriveLetterCount];

    // Builds the table from the system's links (or from `query`).
    void Create(TLinkTargetQuery query = QueryDriveLinkTarget);
    void Destroy();

    void Lock();
    void Unlock();

    // Rereads every letter's link; the caller holds the lock (or no other thread exists).
    void Refresh();
    void RefreshLocked();

    // Rewrites a native path to its drive-letter form in place. True when the path
    // already starts with a drive, is a no-name marker, or had its prefix replaced.
    bool Translate(wchar_t* path);
    // The same with the lock held by the caller.
    bool TranslateLocked(wchar_t* path);

    // Replaces the native name of letter `index` at the start of `path` by "X:".
    // The name matches only as a whole path component. Lock held by the caller.
    bool ReplacePrefix(wchar_t* path, uint32_t index);

    // Length in characters of letter `index`'s name when it prefixes `path` (of
    // pathUnits characters) as a whole component, otherwise 0.
    uint32_t MatchLength(const wchar_t* path, size_t pathUnits, uint32_t index) const;
};

// Removes the redirector's "\;X:<logon id>" part of a network name in place. When
// `letter` is not null it receives the drive letter, upper-cased. False (and nothing
// changed) when the text has no such part.
bool StripRedirectorPart(wchar_t* text, wchar_t* letter);

extern TDeviceNameMap DeviceNameMap;
