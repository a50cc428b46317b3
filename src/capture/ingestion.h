// The steps every back-end takes for a driver record, in their fixed order: the
// cheap tests first (kind, status, process), then the path's translation and filter.
#pragma once
#include <windows.h>

#include <cstdint>

// Status, process and path tests for a request whose kind has passed. The path is
// rewritten in place to its drive-letter form. `checkStatus` is false for records
// without a status (transaction notifications).
// `instance` receives the process instance the entry will name (see AppendCapturedEntry).
bool PassesStatusProcessAndPath(bool checkStatus, uint32_t status, uint64_t processId, wchar_t* path,
                                uint32_t& instance);
// The same in two steps, for a back-end that builds the path only for requests that
// passed the cheap tests.
bool PassesStatusAndProcess(bool checkStatus, uint32_t status, uint64_t processId, uint32_t& instance);
bool PassesTranslatedPath(wchar_t* path);

// Fixes the process instance of a filled entry, the one the process test met, and
// appends it to the log store: a reused id later never renames it.
struct TLogEntry;
void AppendCapturedEntry(TLogEntry* entry, uint32_t instance);

// A driver's process record: start adds the process (reported by `backend`), exit
// marks it; the store learns that the process list changed.
void IngestProcessRecord(bool started, uint64_t processId, const char* imageName, uint8_t backend);

// The lost-record flags of a record's header: out of memory and allowance exceeded.
constexpr uint32_t DriverFlagOutOfMemory = 0x10000000;
constexpr uint32_t DriverFlagAllowanceExceeded = 0x20000000;
// Posts the notices the flags call for to `window` and writes them to the debugger.
void ReportDriverFlags(uint32_t flags, HWND window);

// The record's UTC issue time as the FILETIME an entry keeps: UTC still; the display
// converts it to local time when it makes a cell.
FILETIME EntryTimeOf(int64_t utcTime);
