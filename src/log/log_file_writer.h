// Writes the program's own log file (log/log_file_format.h) row by row into a
// temporary file beside the target, which replaces the target only once the whole
// file is on disk: a failed or abandoned save leaves the old file as it was.
#pragma once
#include <windows.h>
#include <cstdint>

#include "base/safe_file.h"
#include "log/log_file_format.h"

struct TProcessList;
struct TProcessEntry;

// What the header says about the capture.
struct TLogFileInfo {
    uint16_t ProgramVersion[4];
    uint32_t OsMajor;
    uint32_t OsMinor;
    uint32_t OsBuild;
    uint32_t Backend;  // 1 legacy filter, 2 minifilter, 3 FileTrace, 0 unknown
    FILETIME CaptureStart;  // local time
    wchar_t ComputerName[LogFileComputerNameUnits];  // terminated
};

// This machine's facts: the running program's version, the system's version, the
// computer's name; the caller's back-end and capture start.
void FillLogFileInfo(TLogFileInfo& info, uint32_t backend, FILETIME captureStart);

class TLogFileWriter {
public:
    TLogFileWriter() = default;
    ~TLogFileWriter() { Abandon(); }
    TLogFileWriter(const TLogFileWriter&) = delete;
    TLogFileWriter& operator=(const TLogFileWriter&) = delete;

    // Creates the temporary file and writes the header.
    DWORD Begin(const wchar_t* target, const TLogFileInfo& info);
    // The entry and, right behind it, its call stack as `stacks` holds it.
    DWORD WriteEntry(const TLogEntry& entry, const TStackTable& stacks = StackTable);
    // The instances the written rows name, then every other process of the table,
    // exited ones too, as instance records.
    DWORD WriteProcesses(TProcessList& processes);
    // One instance record; the caller holds the table's lock.
    DWORD WriteInstance(const TProcessEntry& process);
    DWORD WriteProcess(uint64_t pid, uint32_t flags, const wchar_t* imagePath, const wchar_t* displayName);
    // Every module of the table, so that another machine resolves the frames.
    DWORD WriteModules(const TModuleTable& modules);
    DWORD WriteModule(const TModule& module);
    // Writes the end record, flushes and puts the file in the target's place.
    DWORD Finish();
    // Closes and deletes the temporary file; the target is untouched.
    void Abandon();

    uint64_t EntriesWritten() const { return EntryCount; }

private:
    DWORD Put(const void* bytes, size_t count);
    DWORD Flush();

    TSafeFile File;
    uint8_t* Buffer = nullptr;
    size_t Used = 0;
    DWORD Failure = 0;  // the first error; every later call answers it
    uint64_t EntryCount = 0;
    uint64_t ProcessCount = 0;
    // Table instance -> its number in the file (0: not numbered yet), and the table
    // instances in the order numbered.
    uint32_t* FileNumbers = nullptr;
    uint32_t FileNumbersCapacity = 0;
    uint32_t* Numbered = nullptr;
    uint32_t NumberedCount = 0;
    uint32_t NumberedCapacity = 0;
    uint32_t NumberOf(uint32_t instance);
    void ReleaseNumbers();
};
