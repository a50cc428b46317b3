// Reads the program's own log file (log/log_file_format.h). The file may come from
// anywhere: every length is checked against what remains before it is used, and
// the reader allocates only for records that are really there.
#pragma once
#include <windows.h>
#include <cstdint>

#include "log/log_file_writer.h"
#include "log/process_list.h"

struct TLoadedProcess {
    uint64_t Pid;
    uint32_t ProcessFlags;
    uint32_t DisplayOffset;  // within ImagePath
    // Terminated, in the contents' ProcessText; while reading, its offset there.
    union {
        const wchar_t* ImagePath;
        size_t TextOffset;
    };
    // An instance record's further fields: its place in the contents' Instances, from
    // 1; 0 for a process record of the earlier format.
    uint32_t Instance;
};

// What an instance record holds beyond a process record's fields.
constexpr size_t NoLoadedText = SIZE_MAX;
struct TLoadedInstance {
    uint32_t Process;  // its TLoadedProcess
    uint64_t ParentPid;
    uint64_t CreateTime;  // FILETIME, UTC
    uint64_t ExitTime;
    uint32_t SessionId;
    uint32_t IntegrityRid;
    uint8_t Known;  // LogInstance* bits
    uint8_t Wow64;
    uint8_t Backend;
    // Terminated, in the contents' ProcessText, or null when unknown; while reading,
    // their offsets there (NoLoadedText: unknown).
    union {
        const wchar_t* CommandLine;
        size_t CommandLineOffset;
    };
    union {
        const wchar_t* UserName;
        size_t UserNameOffset;
    };
    union {
        const wchar_t* UserSid;
        size_t UserSidOffset;
    };
};

struct TLogFileContents {
    uint32_t FormatVersion;
    TLogFileInfo Info;  // its Backend 0 when the header names one this version does not know
    uint32_t HeaderBackend;  // the header's back-end as it stands, known or not
    TLogEntry** Entries;  // owned until the caller takes them (and sets EntryCount to 0)
    size_t EntryCount;
    size_t EntryCapacity;
    TLoadedProcess* Processes;
    size_t ProcessCount;
    size_t ProcessCapacity;
    TLoadedInstance* Instances;  // the instance records, in the file's order
    size_t InstanceCount;
    size_t InstanceCapacity;
    // Per entry, the number of the instance record it names (version 2; 0: none), as
    // long as Entries holds it; null when no entry names one.
    uint32_t* EntryInstances;
    size_t EntryInstanceCapacity;
    // The processes' image paths, one after another, each terminated.
    wchar_t* ProcessText;
    size_t ProcessTextUnits;
    size_t ProcessTextCapacity;
    uint64_t FileBytes;
    // The entries' call stacks (their StackRef values name stacks here) and the
    // processes' modules; null when the file has none.
    TStackTable* Stacks;
    TModuleTable* Modules;
    // Where reading stopped: the start of the first record that was cut or damaged,
    // or FileBytes when the file was whole.
    uint64_t StopOffset;
};

// Reads a log from memory. 0 when the whole file was read; ErrorLogFileCut when the
// file ends early or is damaged (the whole records before StopOffset are in
// `contents`); ErrorLogFileNotALog, ErrorLogFileNewerVersion or
// ERROR_NOT_ENOUGH_MEMORY otherwise. `contents` is always released by the caller.
DWORD ReadLogFileBytes(const uint8_t* data, size_t bytes, TLogFileContents& contents);
// What opening a file of `fileBytes` bytes may cost at most, in bytes: every record
// becomes at most this many times its size in memory (entries, rows, processes).
constexpr uint64_t LogFileMemoryFactor = 8;
// Reads a log file in large blocks (a part that cannot be read, as on a share that
// dropped, ends the reading as a cut would); answers Win32 errors for a file that
// cannot be opened, ERROR_NOT_ENOUGH_MEMORY without reading for a file whose
// cost (LogFileMemoryFactor times its size) is more than the memory free now,
// otherwise as ReadLogFileBytes.
DWORD ReadLogFile(const wchar_t* path, TLogFileContents& contents);
// Reads `count` bytes at `offset` into `out`: the bytes read, 0 when none could be.
using TLogFileBlockReader = size_t (*)(void* context, uint64_t offset, void* out, size_t count);
// Reads a log of `bytes` bytes through `reader`, in large blocks; a part that cannot be
// read ends the reading there, reported as ErrorLogFileCut at the record it belongs to.
// Otherwise as ReadLogFileBytes.
DWORD ReadLogFileBlocks(TLogFileBlockReader reader, void* context, uint64_t bytes, TLogFileContents& contents);
// Whether LogFileMemoryFactor times `fileBytes` fits in the memory free now.
bool LogFileFitsInMemory(uint64_t fileBytes);
// Frees the entries still held, the process records, the stacks and the modules.
void ReleaseLogFileContents(TLogFileContents& contents);

// Puts the file's processes into the table under their own ids, replacing what the
// table holds for those ids, so that the Process column names them as the capturing
// machine did. They count as exited: a live process with the same id replaces its
// entry the next time it is met. Each entry is given its process instance: the one
// its file names, or for a file of the earlier format the last process of its id.
void ApplyLoadedProcesses(const TLogFileContents& contents, TProcessList& processes);
// Gives the entries still held stacks of `stacks` (the log's, cleared by now) in
// place of the file's, and replaces what `modules` holds by the file's modules.
void ApplyLoadedStacks(TLogFileContents& contents, TStackTable& stacks, TModuleTable& modules);
