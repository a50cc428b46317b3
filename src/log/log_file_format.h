// The program's own log file: every field of every entry, its extra data, path and
// call stack, the process table and the processes' modules, so that a capture can be
// read again elsewhere or later.
//
// The file is a header followed by records. Every record starts with a tag and the
// byte count of its body; entries come first, then the process instances (version 1:
// the process table), then one end record that repeats the counts, so that a cut
// file is told from a whole one. From version 2 on, a record of a tag the reader does
// not know is skipped by its byte count: later additions that an older reader may
// pass over need no new version.
// All integers are little-endian with fixed sizes; texts are UTF-16 without a
// terminating zero. The structures below are the bytes on disk (the program runs
// on little-endian machines only) and are read with memcpy, never in place.
#pragma once
#include <cstddef>
#include <cstdint>

#include "log/log_entry.h"
#include "log/module_table.h"
#include "log/stack_table.h"

constexpr uint8_t LogFileMagic[8] = {'V', 'a', 'n', 't', 'L', 'o', 'g', 0x1A};
// Raised whenever a reader of the previous version could misread a file.
//
// Version 2 adds the process instances, the entries' call stacks and the processes'
// modules; a version 2 reader opens version 1 files unchanged.
constexpr uint32_t LogFileVersion = 2;
// The first version whose readers skip records of unknown tags, and whose entries
// name their process instance.
constexpr uint32_t LogFileInstancesVersion = 2;
// The extension "Save as" and the command line know the format by.
constexpr wchar_t LogFileExtension[] = L".vlog";

constexpr uint32_t LogFileComputerNameUnits = 64;

struct TLogFileHeader {
    uint8_t Magic[8];
    uint32_t FormatVersion;
    uint32_t HeaderBytes;  // sizeof(TLogFileHeader) for version 1
    uint16_t ProgramVersion[4];  // major, minor, build, revision of the program that saved
    uint32_t OsMajor;  // the capturing system's version
    uint32_t OsMinor;
    uint32_t OsBuild;
    uint32_t Backend;  // the capture back-end: 1 legacy filter, 2 minifilter, 3 FileTrace, 0 unknown
    uint64_t CaptureStart;  // FILETIME, local time of the capturing machine, as the entries' times
    uint16_t ComputerName[LogFileComputerNameUnits];  // zero-padded
};
static_assert(sizeof(TLogFileHeader) == 176);
static_assert(offsetof(TLogFileHeader, FormatVersion) == 8);
static_assert(offsetof(TLogFileHeader, HeaderBytes) == 12);
static_assert(offsetof(TLogFileHeader, ProgramVersion) == 16);
static_assert(offsetof(TLogFileHeader, OsMajor) == 24);
static_assert(offsetof(TLogFileHeader, Backend) == 36);
static_assert(offsetof(TLogFileHeader, CaptureStart) == 40);
static_assert(offsetof(TLogFileHeader, ComputerName) == 48);

enum : uint32_t {
    LogRecordEntry = 0x72746E45,  // "Entr"
    LogRecordProcess = 0x636F7250,  // "Proc"
    LogRecordInstance = 0x74736E49,  // "Inst"
    LogRecordEnd = 0x21646E45,  // "End!"
    LogRecordStack = 0x6B617453,  // "Stak": the frames of the entry record just before
    LogRecordModule = 0x6C646F4D,  // "Modl": one module of a process or of the kernel
};

struct TLogRecordHeader {
    uint32_t Tag;
    uint32_t BodyBytes;  // bytes that follow this header
};
static_assert(sizeof(TLogRecordHeader) == 8);

// An entry's fixed fields; ExtraLength bytes of extra data and PathUnits UTF-16
// units of path follow.
struct TLogFileEntry {
    uint32_t Number;
    uint32_t Sequence;
    uint64_t TimeSent;  // FILETIME, local time of the capturing machine (the entry in memory keeps UTC)
    uint64_t ProcessId;
    uint64_t ThreadId;
    uint32_t Duration;
    uint32_t Kind;
    uint64_t DeviceObject;
    uint64_t Transaction;
    uint32_t MajorFunction;
    uint32_t MinorFunction;
    uint32_t IrpFlags;
    uint32_t FileObjectFlags;
    uint64_t Irp;
    uint64_t TopLevelIrp;
    uint64_t FileObject;
    uint64_t FsContext;
    uint64_t FsContext2;
    uint64_t SectionObjectPointer;
    uint32_t StackFlags;
    uint32_t DesiredAccess;
    uint64_t Parameters[6];
    TFcbHeaderCopy FcbHeader;
    TSectionPointersCopy SectionPointers;
    int64_t FastIoOffset;
    uint32_t FastIoLength;
    uint32_t Status;
    uint64_t Information;
    uint8_t FastIoWait;
    uint8_t Backend;  // the back-end that captured the entry; 0: the header's
    // The user's marks on the row (bit 0x1: bookmarked, EntryBookmarked), other bits
    // 0. This byte was reserved (written 0) before bookmarks existed, so older files
    // read as having no bookmarks, and a reader that predates them ignores the byte:
    // the format version stays 1.
    uint8_t Marks;
    uint8_t Reserved;
    uint32_t ExtraLength;  // at most MaxExtraLength
    uint32_t PathUnits;  // at most LogFileMaxPathUnits
    // Version 2: the entry's process instance, the number of its instance record in
    // the file (from 1, in the order written); 0 when it names none, and then its
    // ProcessId names the process. Version 1 wrote 0.
    uint32_t Reserved2;
};
static_assert(sizeof(TLogFileEntry) == 288);
static_assert(offsetof(TLogFileEntry, TimeSent) == 8);
static_assert(offsetof(TLogFileEntry, ProcessId) == 16);
static_assert(offsetof(TLogFileEntry, ThreadId) == 24);
static_assert(offsetof(TLogFileEntry, Duration) == 32);
static_assert(offsetof(TLogFileEntry, Kind) == 36);
static_assert(offsetof(TLogFileEntry, DeviceObject) == 40);
static_assert(offsetof(TLogFileEntry, Transaction) == 48);
static_assert(offsetof(TLogFileEntry, MajorFunction) == 56);
static_assert(offsetof(TLogFileEntry, IrpFlags) == 64);
static_assert(offsetof(TLogFileEntry, FileObjectFlags) == 68);
static_assert(offsetof(TLogFileEntry, Irp) == 72);
static_assert(offsetof(TLogFileEntry, SectionObjectPointer) == 112);
static_assert(offsetof(TLogFileEntry, StackFlags) == 120);
static_assert(offsetof(TLogFileEntry, DesiredAccess) == 124);
static_assert(offsetof(TLogFileEntry, Parameters) == 128);
static_assert(offsetof(TLogFileEntry, FcbHeader) == 176);
static_assert(offsetof(TLogFileEntry, SectionPointers) == 224);
static_assert(offsetof(TLogFileEntry, FastIoOffset) == 248);
static_assert(offsetof(TLogFileEntry, FastIoLength) == 256);
static_assert(offsetof(TLogFileEntry, Status) == 260);
static_assert(offsetof(TLogFileEntry, Information) == 264);
static_assert(offsetof(TLogFileEntry, FastIoWait) == 272);
static_assert(offsetof(TLogFileEntry, Backend) == 273);
static_assert(offsetof(TLogFileEntry, Marks) == 274);
static_assert(offsetof(TLogFileEntry, ExtraLength) == 276);
static_assert(offsetof(TLogFileEntry, PathUnits) == 280);
static_assert(sizeof(TSectionPointersCopy) == 24);

// The highest back-end number this version describes; a higher one is kept as it is
// (described by no back-end's rules) and written back unchanged.
constexpr uint32_t LogFileLastBackend = LogBackendFileTrace;

// The longest path the system can form; longer ones are damage.
constexpr uint32_t LogFileMaxPathUnits = 32767;

// One process of the table; PathUnits UTF-16 units of image path follow.
struct TLogFileProcess {
    uint64_t Pid;
    uint32_t ProcessFlags;  // ProcessLogged, ProcessExited
    uint16_t PathUnits;  // below ProcessPathUnits
    uint16_t DisplayOffset;  // where the Process column's name starts in the path
};
static_assert(sizeof(TLogFileProcess) == 16);
static_assert(offsetof(TLogFileProcess, PathUnits) == 12);

// An entry's call stack: KernelFrames + UserFrames 64-bit frames follow, kernel
// frames first. It belongs to the entry record right before it.
struct TLogFileStack {
    uint16_t KernelFrames;  // at most MaxKernelFrames
    uint16_t UserFrames;  // at most MaxUserFrames
    uint32_t Reserved;
};
static_assert(sizeof(TLogFileStack) == 8);

// One image of a process (ProcessId 0: of the kernel); PathUnits UTF-16 units of its
// path follow. Times as the entries' (local time of the capturing machine); 0 and
// all ones stand for "since before the capture" and "still loaded".
struct TLogFileModule {
    uint64_t ProcessId;
    uint64_t Base;
    uint64_t Size;
    uint64_t SeenTime;
    uint64_t EndTime;
    uint32_t TimeDateStamp;
    uint32_t PathUnits;  // at most ModulePathUnits
};
static_assert(sizeof(TLogFileModule) == 48);
static_assert(offsetof(TLogFileModule, SeenTime) == 24);
static_assert(offsetof(TLogFileModule, TimeDateStamp) == 40);

// Version 2: one process instance with every field the table keeps; its texts follow
// as UTF-16 units in this order: image path, command line, user name, user SID.
struct TLogFileInstance {
    uint64_t Pid;
    uint64_t ParentPid;   // when Known has LogInstanceParentKnown
    uint64_t CreateTime;  // FILETIME, UTC; 0 unknown
    uint64_t ExitTime;    // FILETIME, UTC; 0 running or unknown
    uint32_t ProcessFlags;  // ProcessLogged, ProcessExited
    uint32_t SessionId;
    uint32_t IntegrityRid;  // the mandatory label's RID
    uint8_t Known;    // LogInstance* bits: which values are known
    uint8_t Wow64;    // 1: a 32-bit process on a 64-bit system
    uint8_t Backend;  // what reported it: 0 the system's process list, else a LogBackend*
    uint8_t Reserved;
    uint16_t PathUnits;  // below ProcessPathUnits
    uint16_t DisplayOffset;  // where the Process column's name starts in the path
    uint16_t UserNameUnits;  // below LogFileMaxAccountUnits
    uint16_t UserSidUnits;   // below LogFileMaxAccountUnits
    uint32_t CommandLineUnits;  // at most LogFileMaxCommandLineUnits
    // Bit 0 of each: the text is known (a known text may be empty).
    uint32_t TextsKnown;  // 0x1 command line, 0x2 user name, 0x4 user SID
};
static_assert(sizeof(TLogFileInstance) == 64);
static_assert(offsetof(TLogFileInstance, ProcessFlags) == 32);
static_assert(offsetof(TLogFileInstance, Known) == 44);
static_assert(offsetof(TLogFileInstance, PathUnits) == 48);
static_assert(offsetof(TLogFileInstance, CommandLineUnits) == 56);
static_assert(offsetof(TLogFileInstance, TextsKnown) == 60);

constexpr uint8_t LogInstanceParentKnown = 0x1;
constexpr uint8_t LogInstanceSessionKnown = 0x2;
constexpr uint8_t LogInstanceIntegrityKnown = 0x4;
constexpr uint8_t LogInstanceWow64Known = 0x8;
constexpr uint32_t LogInstanceCommandLine = 0x1;
constexpr uint32_t LogInstanceUserName = 0x2;
constexpr uint32_t LogInstanceUserSid = 0x4;
constexpr uint32_t LogFileMaxCommandLineUnits = 32767;
constexpr uint32_t LogFileMaxAccountUnits = 1024;

struct TLogFileEnd {
    uint64_t EntryCount;
    uint64_t ProcessCount;  // process and instance records
};
static_assert(sizeof(TLogFileEnd) == 16);

// Private results of reading a log file (beside Win32 error codes).
constexpr uint32_t ErrorLogFileNotALog = 200010;  // another format, or too short for a header
constexpr uint32_t ErrorLogFileNewerVersion = 200011;  // written by a newer program
constexpr uint32_t ErrorLogFileCut = 200012;  // damaged or cut: the whole records before the damage were read
