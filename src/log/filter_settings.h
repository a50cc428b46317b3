// The request filters: which requests reach the log.
#pragma once
#include <windows.h>
#include <cstdint>

// StatusFilter bits.
constexpr uint32_t StatusBitSuccess = 0x1;
constexpr uint32_t StatusBitNameNotFound = 0x2;
constexpr uint32_t StatusBitNameCollision = 0x4;
constexpr uint32_t StatusBitSharingViolation = 0x8;
constexpr uint32_t StatusBitAccessDenied = 0x10;
constexpr uint32_t StatusBitOther = 0x80000000;

// Request kinds of a log entry.
constexpr uint32_t KindIrp = 1;
constexpr uint32_t KindFastIo = 2;
constexpr uint32_t KindTransaction = 3;

// The masks and switches are single words that the user-interface thread writes
// and the reader threads read without a lock. The pattern lists are replaced as a
// whole, under the device-name map's lock, which readers hold while they walk them.
struct TFilterSettings {
    uint32_t IrpFilter1;    // bit (n mod 32): IRP major code n >= 0
    uint32_t IrpFilter2;    // bit n: filter-manager operation code -n
    uint32_t FastIoFilter;  // bit (code - 1): legacy Fast I/O code
    uint32_t StatusFilter;
    uint32_t IncludeIrps;
    uint32_t IncludeFastIo;
    uint32_t IncludeKtm;
    uint32_t LogNewProcesses;
    wchar_t* IncludePaths;  // multi-string or null
    wchar_t* ExcludePaths;  // multi-string or null
    uint32_t CaptureEvents;
};

extern TFilterSettings FilterSettings;

// Every value at its default, the include list "*" (a fresh list is allocated;
// the old lists are freed).
void SetDefaultFilters();

bool PassesRequestKind(int32_t code, uint32_t kind);
// The legacy driver's Fast I/O codes 1 to 22.
bool PassesFastIoCode(uint32_t code);
bool PassesStatus(uint32_t status);
bool PassesPath(const wchar_t* path);
// The same for a caller that holds the device-name map's lock (over many paths).
bool PassesPathLocked(const wchar_t* path);
// The same for a path of `units` units that may hold a NUL: the whole path is tested,
// a NUL inside it matched only by a wildcard (no pattern holds one).
bool PassesPathLocked(const wchar_t* path, size_t units);
// Rewrites the path to its drive-letter form and tests it, under one hold of the
// device-name map's lock (which guards both the names and the pattern lists).
bool TranslateAndPassesPath(wchar_t* path);
// The same for a path of *units units that may hold a NUL, terminated at *units:
// the name translation rewrites the part before the first NUL, the rest follows it,
// and *units becomes the translated length.
bool TranslateAndPassesPath(wchar_t* path, size_t* units);

// Replace both lists by copies (none for a null or empty list), each pattern prepared
// for the per-record test. Lists put in place otherwise are matched unprepared. On an allocation
// failure the old lists stay and ERROR_NOT_ENOUGH_MEMORY is returned.
DWORD SetPathLists(const wchar_t* include, const wchar_t* exclude);
DWORD AddExcludePath(const wchar_t* path);
// Makes `path` pass the path filter: drops the exclude patterns it matches, and adds it
// to the include patterns when none of them matches it.
DWORD IncludePath(const wchar_t* path);
// Prepares the lists in force after the settings put them in place (or took them
// away). Takes no lock: it runs before the device-name map exists and after it is
// gone, when no reader thread runs.
void PreparePathLists();

// Puts every filter back to its default and marks the process list changed in the
// log store. The caller has asked the user first.
void ResetAllFilters();

// String-table numbers of the reasons why requests are filtered out.
struct TActiveFilterList {
    uint32_t Strings[9];
    uint32_t Count;
};
// `osVersion` is major << 8 | minor: transaction requests exist from 0x0600 on.
bool ListActiveFilters(TActiveFilterList& list, uint32_t osVersion);
