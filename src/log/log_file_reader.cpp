/*
 * Turns the bytes of a saved log into a TLogFileContents and then hands that to the program's live
 * tables. ReadRecords checks the header and walks the records from front to back, passing each
 * body to the reader for its tag, which appends to growing arrays in the contents. Damage stops
 * the walk with an error code, but what was read before it stays in the contents and can be used.
 * Texts are kept as offsets while their shared buffer may still move, and become pointers once the
 * walk is over. A caller reads first, then applies processes and stacks, and releases the contents
 * last, because the facts and texts point into them.
 */
#include "log/log_file_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include <new>

#include "base/heap.h"

namespace {

// Grows an array of `itemBytes` items to hold one more.
bool Reserve(void*& items, size_t& capacity, size_t count, size_t itemBytes)
{
    if (count < capacity)
        return true;
    // Starts at 256 items and doubles: adding item 257 raises the capacity to 512. The added part
    // is zeroed, and ReadEntry counts on that for entries that name no instance.
    size_t grown = capacity ? capacity * 2 : 256;
    void* bigger = items ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, items, grown * itemBytes)
                         : HeapAllocZero(grown * itemBytes);
    // A failed HeapReAlloc leaves the old block valid, so items and capacity stay as they were and
    // the contents can still be released.
    if (!bigger)
        return false;
    items = bigger;
    capacity = grown;
    return true;
}

FILETIME ToFileTime(uint64_t value)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// Keeps the back-end twice: Info gets a number this version can describe or 0, HeaderBackend keeps
// the raw value, which ReadEntry gives to entries whose own byte is 0.
void ReadHeader(const TLogFileHeader& header, TLogFileContents& contents)
{
    contents.FormatVersion = header.FormatVersion;
    TLogFileInfo& info = contents.Info;
    memcpy(info.ProgramVersion, header.ProgramVersion, sizeof(info.ProgramVersion));
    info.OsMajor = header.OsMajor;
    info.OsMinor = header.OsMinor;
    info.OsBuild = header.OsBuild;
    // A back-end this version does not know reads as unknown, as in the entries.
    info.Backend = header.Backend <= LogFileLastBackend ? header.Backend : 0;
    contents.HeaderBackend = header.Backend;
    info.CaptureStart = ToFileTime(header.CaptureStart);
    // Copies 63 of the 64 units and ends the name itself, since a name that fills the whole field
    // has no zero in the file.
    for (uint32_t i = 0; i + 1 < LogFileComputerNameUnits; ++i)
        info.ComputerName[i] = header.ComputerName[i];
    info.ComputerName[LogFileComputerNameUnits - 1] = L'\0';
}

// Body of an entry record; false when its lengths disagree.
enum class TRecordResult { Read, Damaged, NoMemory };

// Checks all lengths before it allocates, and raises EntryCount as its last step. An entry that
// fails halfway is therefore not counted, and ReadRecords can tell from the count whether one was
// added.
TRecordResult ReadEntry(const uint8_t* body, uint32_t bodyBytes, TLogFileContents& contents, TLogEntryBatch& batch)
{
    if (bodyBytes < sizeof(TLogFileEntry))
        return TRecordResult::Damaged;
    TLogFileEntry fixed;
    memcpy(&fixed, body, sizeof(fixed));
    if (fixed.ExtraLength > MaxExtraLength || fixed.PathUnits > LogFileMaxPathUnits)
        return TRecordResult::Damaged;
    // Both lengths are small here, so the sum cannot overflow.
    uint64_t expected = sizeof(fixed) + uint64_t{fixed.ExtraLength} + uint64_t{fixed.PathUnits} * sizeof(wchar_t);
    // The body must match exactly, so a longer one is damage too. With 10 bytes of extra data and
    // 5 units of path the body has 288 + 10 + 10 = 308 bytes.
    if (expected != bodyBytes)
        return TRecordResult::Damaged;

    void* entries = contents.Entries;
    if (!Reserve(entries, contents.EntryCapacity, contents.EntryCount, sizeof(TLogEntry*)))
        return TRecordResult::NoMemory;
    // The pointer has to be stored back at once: growing may have moved the array and freed the
    // old block.
    contents.Entries = static_cast<TLogEntry**>(entries);

    const uint8_t* extra = body + sizeof(fixed);
    const uint8_t* path = extra + fixed.ExtraLength;
    // The path's units are copied byte-wise: in the file they need not be aligned.
    TLogEntry* entry = batch.Create(extra, fixed.ExtraLength, reinterpret_cast<const wchar_t*>(path), fixed.PathUnits);
    if (!entry)
        return TRecordResult::NoMemory;
    entry->Number = fixed.Number;
    entry->Sequence = fixed.Sequence;
    // The file holds the capturing machine's local time while entries in memory hold UTC, so the
    // time is converted here.
    entry->TimeSent = UtcFromLocalTime(ToFileTime(fixed.TimeSent));
    entry->ProcessId = fixed.ProcessId;
    entry->ThreadId = fixed.ThreadId;
    entry->Duration = fixed.Duration;
    entry->Kind = fixed.Kind;
    entry->DeviceObject = fixed.DeviceObject;
    entry->MajorFunction = fixed.MajorFunction;
    entry->MinorFunction = fixed.MinorFunction;
    entry->IrpFlags = fixed.IrpFlags;
    entry->FileObjectFlags = fixed.FileObjectFlags;
    entry->Irp = fixed.Irp;
    entry->TopLevelIrp = fixed.TopLevelIrp;
    entry->FileObject = fixed.FileObject;
    entry->FsContext = fixed.FsContext;
    entry->FsContext2 = fixed.FsContext2;
    entry->SectionObjectPointer = fixed.SectionObjectPointer;
    entry->StackFlags = fixed.StackFlags;
    entry->Status = fixed.Status;
    entry->Information = fixed.Information;
    TLogEntryTail tail = {};
    tail.FcbHeader = fixed.FcbHeader;
    tail.SectionPointers = fixed.SectionPointers;
    tail.Transaction = fixed.Transaction;
    SplitEntryParameters(entry, tail, fixed.Parameters);
    tail.FastIoOffset = fixed.FastIoOffset;
    tail.FastIoLength = fixed.FastIoLength;
    tail.DesiredAccess = fixed.DesiredAccess;
    tail.FastIoWait = fixed.FastIoWait;
    // The entry is not in contents.Entries yet, so ReleaseLogFileContents would not find it; a
    // failure from here on must free it on the spot.
    if (!batch.SetTail(entry, tail)) {
        FreeLogEntry(entry);
        return TRecordResult::NoMemory;
    }
    // Only the marks this program knows; bits a later one may add are dropped.
    entry->Marks = static_cast<uint8_t>(fixed.Marks & EntryBookmarked);
    // A back-end this version does not know is kept as it is, never taken for this
    // machine's (0): the row is described by no back-end's rules, and saved again with
    // its own byte. A header's value beyond a byte cannot be kept in one and counts as
    // no back-end at all.
    uint32_t backend = fixed.Backend ? fixed.Backend : contents.HeaderBackend;
    // An entry byte of 7 stays 7; a byte of 0 under a header value of 7 becomes 7 as well; a byte
    // of 0 under a header value of 300 becomes LogBackendUnknown.
    entry->Backend = static_cast<uint8_t>(backend <= 0xFF ? backend : LogBackendUnknown);
    // The file's instance number waits beside the entry until the instances are read.
    if (contents.FormatVersion >= LogFileInstancesVersion && fixed.Reserved2) {
        // As large as the entries' array; the numbers of entries before stay 0.
        if (contents.EntryInstanceCapacity <= contents.EntryCount) {
            // Reserve has already made EntryCapacity larger than EntryCount, so the index written
            // below fits. If the first entry that names an instance is at index 299, the array
            // gets 512 numbers at once. It may later fall behind the entries' array, so readers
            // must check EntryInstanceCapacity.
            size_t target = contents.EntryCapacity;
            void* numbers = contents.EntryInstances;
            void* grown = numbers ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, numbers, target * sizeof(uint32_t))
                                  : HeapAllocZero(target * sizeof(uint32_t));
            if (!grown) {
                FreeLogEntry(entry);
                return TRecordResult::NoMemory;
            }
            contents.EntryInstances = static_cast<uint32_t*>(grown);
            contents.EntryInstanceCapacity = target;
        }
        contents.EntryInstances[contents.EntryCount] = fixed.Reserved2;
    }
    contents.Entries[contents.EntryCount++] = entry;
    return TRecordResult::Read;
}

// Appends `units` units at `from` (unaligned) and a terminator to the shared text;
// answers their offset, or NoLoadedText without memory.
size_t AppendProcessText(TLogFileContents& contents, const uint8_t* from, size_t units)
{
    // One doubling may not be enough, hence the loop: 1000 units and a terminator take the
    // capacity from 256 through 512 to 1024. Passing the capacity as the count as well makes
    // Reserve grow each time it is called.
    while (contents.ProcessTextUnits + units + 1 > contents.ProcessTextCapacity) {
        void* text = contents.ProcessText;
        if (!Reserve(text, contents.ProcessTextCapacity, contents.ProcessTextCapacity, sizeof(wchar_t)))
            return NoLoadedText;
        contents.ProcessText = static_cast<wchar_t*>(text);
    }
    // An offset is answered, not a pointer, because a later text may move the buffer.
    size_t offset = contents.ProcessTextUnits;
    wchar_t* at = contents.ProcessText + offset;
    memcpy(at, from, units * sizeof(wchar_t));
    // The terminator also bounds the wcslen below. Five units "ab", zero, "cd" take up three, and
    // the next text is written over the rest.
    at[units] = L'\0';
    // A zero inside a text shortens it.
    contents.ProcessTextUnits += wcslen(at) + 1;
    return offset;
}

// Adds one process and one instance that refer to each other. Both counts rise only after every
// allocation has succeeded; text appended before a failure merely stays unused in the buffer until
// release.
TRecordResult ReadInstance(const uint8_t* body, uint32_t bodyBytes, TLogFileContents& contents)
{
    if (bodyBytes < sizeof(TLogFileInstance))
        return TRecordResult::Damaged;
    TLogFileInstance fixed;
    memcpy(&fixed, body, sizeof(fixed));
    // The limits come before the sum and any copying. A DisplayOffset equal to PathUnits is
    // accepted and means an empty name at the end of the path.
    if (fixed.PathUnits >= ProcessPathUnits || fixed.DisplayOffset > fixed.PathUnits ||
        fixed.CommandLineUnits > LogFileMaxCommandLineUnits || fixed.UserNameUnits >= LogFileMaxAccountUnits ||
        fixed.UserSidUnits >= LogFileMaxAccountUnits)
        return TRecordResult::Damaged;
    // Every length is small here, so the sum cannot overflow.
    uint64_t units = uint64_t{fixed.PathUnits} + fixed.CommandLineUnits + fixed.UserNameUnits + fixed.UserSidUnits;
    // A path of 20 units, a command line of 30 and a user name of 5 make 55 units, so the body
    // must have 64 + 110 = 174 bytes.
    if (bodyBytes != sizeof(fixed) + units * sizeof(wchar_t))
        return TRecordResult::Damaged;

    void* processes = contents.Processes;
    if (!Reserve(processes, contents.ProcessCapacity, contents.ProcessCount, sizeof(TLoadedProcess)))
        return TRecordResult::NoMemory;
    contents.Processes = static_cast<TLoadedProcess*>(processes);
    void* instances = contents.Instances;
    if (!Reserve(instances, contents.InstanceCapacity, contents.InstanceCount, sizeof(TLoadedInstance)))
        return TRecordResult::NoMemory;
    contents.Instances = static_cast<TLoadedInstance*>(instances);

    const uint8_t* text = body + sizeof(fixed);
    size_t path = AppendProcessText(contents, text, fixed.PathUnits);
    // Moves on by the length in the file even when a text is not marked as known; otherwise the
    // texts after it would be read from the wrong place.
    text += size_t{fixed.PathUnits} * sizeof(wchar_t);
    // A text that is not known gets NoLoadedText, while a known but empty one gets the offset of a
    // lone terminator. The two stay distinct up to the process facts.
    size_t commandLine = (fixed.TextsKnown & LogInstanceCommandLine)
                             ? AppendProcessText(contents, text, fixed.CommandLineUnits) : NoLoadedText;
    text += size_t{fixed.CommandLineUnits} * sizeof(wchar_t);
    size_t userName = (fixed.TextsKnown & LogInstanceUserName)
                          ? AppendProcessText(contents, text, fixed.UserNameUnits) : NoLoadedText;
    text += size_t{fixed.UserNameUnits} * sizeof(wchar_t);
    size_t userSid = (fixed.TextsKnown & LogInstanceUserSid)
                         ? AppendProcessText(contents, text, fixed.UserSidUnits) : NoLoadedText;
    // NoLoadedText stands for both "not known" and "no memory"; it means a failed allocation just
    // where the text was marked as known. The path has no such mark and must succeed.
    if (path == NoLoadedText || ((fixed.TextsKnown & LogInstanceCommandLine) && commandLine == NoLoadedText) ||
        ((fixed.TextsKnown & LogInstanceUserName) && userName == NoLoadedText) ||
        ((fixed.TextsKnown & LogInstanceUserSid) && userSid == NoLoadedText))
        return TRecordResult::NoMemory;

    TLoadedProcess& process = contents.Processes[contents.ProcessCount];
    process.Pid = fixed.Pid;
    process.ProcessFlags = fixed.ProcessFlags & (ProcessLogged | ProcessExited);
    process.DisplayOffset = fixed.DisplayOffset;
    process.TextOffset = path;
    // A zero inside the path may have cut it before the place where the name starts. The offset
    // then falls back to the start of the path, so that it cannot point past the terminator.
    if (process.DisplayOffset > wcslen(contents.ProcessText + path))
        process.DisplayOffset = 0;
    TLoadedInstance& instance = contents.Instances[contents.InstanceCount++];
    // This link is an index from 0, the one back is a number from 1, with 0 for no instance. If
    // three process records come before the first instance record, Process is 3 and Instance is 1.
    instance.Process = static_cast<uint32_t>(contents.ProcessCount++);
    process.Instance = static_cast<uint32_t>(contents.InstanceCount);
    instance.ParentPid = fixed.ParentPid;
    instance.CreateTime = fixed.CreateTime;
    instance.ExitTime = fixed.ExitTime;
    instance.SessionId = fixed.SessionId;
    instance.IntegrityRid = fixed.IntegrityRid;
    // Bits this program does not know are dropped, so Known holds nothing but the four flags
    // FactsOf tests.
    instance.Known = fixed.Known & (LogInstanceParentKnown | LogInstanceSessionKnown | LogInstanceIntegrityKnown |
                                    LogInstanceWow64Known);
    instance.Wow64 = fixed.Wow64 ? 1 : 0;
    instance.Backend = fixed.Backend;
    instance.CommandLineOffset = commandLine;
    instance.UserNameOffset = userName;
    instance.UserSidOffset = userSid;
    return TRecordResult::Read;
}

// Reads the short form of a process, which is accepted in both format versions. Instance is not
// set here: the slot is still zero from its allocation, and FactsOf takes 0 as having no instance
// data.
TRecordResult ReadProcess(const uint8_t* body, uint32_t bodyBytes, TLogFileContents& contents)
{
    if (bodyBytes < sizeof(TLogFileProcess))
        return TRecordResult::Damaged;
    TLogFileProcess fixed;
    memcpy(&fixed, body, sizeof(fixed));
    if (fixed.PathUnits >= ProcessPathUnits || fixed.DisplayOffset > fixed.PathUnits ||
        bodyBytes != sizeof(fixed) + uint32_t{fixed.PathUnits} * sizeof(wchar_t))
        return TRecordResult::Damaged;

    void* processes = contents.Processes;
    if (!Reserve(processes, contents.ProcessCapacity, contents.ProcessCount, sizeof(TLoadedProcess)))
        return TRecordResult::NoMemory;
    contents.Processes = static_cast<TLoadedProcess*>(processes);
    // The path goes into the shared text, as long as it is: a short record stays small.
    size_t units = fixed.PathUnits;
    // Grows until the path and its terminator fit, in the same way as AppendProcessText.
    while (contents.ProcessTextUnits + units + 1 > contents.ProcessTextCapacity) {
        void* text = contents.ProcessText;
        if (!Reserve(text, contents.ProcessTextCapacity, contents.ProcessTextCapacity, sizeof(wchar_t)))
            return TRecordResult::NoMemory;
        contents.ProcessText = static_cast<wchar_t*>(text);
    }
    wchar_t* path = contents.ProcessText + contents.ProcessTextUnits;
    memcpy(path, body + sizeof(fixed), units * sizeof(wchar_t));
    path[units] = L'\0';
    TLoadedProcess& process = contents.Processes[contents.ProcessCount++];
    process.Pid = fixed.Pid;
    process.ProcessFlags = fixed.ProcessFlags;
    process.DisplayOffset = fixed.DisplayOffset;
    // Must be taken before ProcessTextUnits moves on below. It is an offset because the buffer may
    // move when further records are read.
    process.TextOffset = contents.ProcessTextUnits;
    // A zero inside the path shortens it; the name must still start within it.
    size_t length = wcslen(path);
    if (process.DisplayOffset > length)
        process.DisplayOffset = 0;
    contents.ProcessTextUnits += length + 1;
    return TRecordResult::Read;
}

// Creates the table when the first record needs it, so a file without stacks or modules leaves the
// pointer null and users of the contents must test it. Answers null without memory.
template <typename T>
T* MakeTable(T*& table)
{
    if (!table) {
        void* block = HeapAllocZero(sizeof(T));
        if (block)
            table = new (block) T;
    }
    return table;
}

// The object was built with placement new in a heap block, so its destructor is called by hand
// before the block is released. The pointer is cleared, which makes a second call harmless.
template <typename T>
void DropTable(T*& table)
{
    if (table) {
        table->~T();
        HeapRelease(table);
        table = nullptr;
    }
}

// The frames of the entry read just before (`entry`, null when the record before was
// no entry: then the frames are dropped).
TRecordResult ReadStack(const uint8_t* body, uint32_t bodyBytes, TLogEntry* entry, TLogFileContents& contents)
{
    if (bodyBytes < sizeof(TLogFileStack))
        return TRecordResult::Damaged;
    TLogFileStack fixed;
    memcpy(&fixed, body, sizeof(fixed));
    uint32_t count = uint32_t{fixed.KernelFrames} + fixed.UserFrames;
    // The two limits also keep the copy below within the frames array. Three kernel and two user
    // frames need a body of 8 + 40 = 48 bytes; a stack of no frames counts as damage.
    if (fixed.KernelFrames > MaxKernelFrames || fixed.UserFrames > MaxUserFrames || count == 0 ||
        bodyBytes != sizeof(fixed) + count * sizeof(uint64_t))
        return TRecordResult::Damaged;
    if (!entry)
        return TRecordResult::Read;
    if (!MakeTable(contents.Stacks))
        return TRecordResult::NoMemory;
    uint64_t frames[MaxKernelFrames + MaxUserFrames];
    memcpy(frames, body + sizeof(fixed), count * sizeof(uint64_t));
    // The reference belongs to the file's own table. It means nothing in the live one until
    // ApplyLoadedStacks has translated it.
    SetEntryStack(*entry, contents.Stacks->Intern(frames, fixed.KernelFrames, fixed.UserFrames));
    return TRecordResult::Read;
}

// 0 and ModuleStillLoaded are markers, not times; a time zone shift would turn them into ordinary
// times, so they pass unchanged.
uint64_t UtcOfModuleTime(uint64_t local)
{
    if (local == 0 || local == ModuleStillLoaded)
        return local;
    FILETIME utc = UtcFromLocalTime(ToFileTime(local));
    return uint64_t{utc.dwHighDateTime} << 32 | utc.dwLowDateTime;
}

TRecordResult ReadModule(const uint8_t* body, uint32_t bodyBytes, TLogFileContents& contents)
{
    if (bodyBytes < sizeof(TLogFileModule))
        return TRecordResult::Damaged;
    TLogFileModule fixed;
    memcpy(&fixed, body, sizeof(fixed));
    // The limit on PathUnits is tested first; it also keeps the copy within the local path buffer,
    // which gets no terminator and is therefore passed on with its length.
    if (fixed.PathUnits > ModulePathUnits || bodyBytes != sizeof(fixed) + fixed.PathUnits * sizeof(wchar_t))
        return TRecordResult::Damaged;
    if (!MakeTable(contents.Modules))
        return TRecordResult::NoMemory;
    wchar_t path[ModulePathUnits];
    memcpy(path, body + sizeof(fixed), fixed.PathUnits * sizeof(wchar_t));
    TModule module = {fixed.ProcessId, fixed.Base, fixed.Size, fixed.TimeDateStamp, UtcOfModuleTime(fixed.SeenTime),
                      UtcOfModuleTime(fixed.EndTime), nullptr};
    // A module the table cannot take (an empty one) names nothing: skipped.
    contents.Modules->Put(module, path, fixed.PathUnits);
    return TRecordResult::Read;
}

}  // namespace

namespace {

// Where the reader takes the file's bytes from: memory holding them all, or the file
// itself, read in large blocks into a window. A block that cannot be read (a share
// that dropped, removable media pulled) ends the reading there as a cut would; a view
// of a mapped file would fault instead.
class TByteSource {
public:
    TByteSource(const uint8_t* data, size_t bytes) : Data(data), Bytes(bytes) {}
    TByteSource(TLogFileBlockReader reader, void* context, size_t bytes)
        : Reader(reader), Context(context), Bytes(bytes) {}
    // Releases the window alone; bytes passed in as data remain the caller's.
    ~TByteSource() { HeapRelease(Window); }
    // A copy would share Window and release it a second time.
    TByteSource(const TByteSource&) = delete;
    TByteSource& operator=(const TByteSource&) = delete;

    size_t Size() const { return Bytes; }
    // `count` bytes at `offset` (within Size()), valid until the next call; null when
    // they could not be read.
    const uint8_t* At(size_t offset, size_t count);

private:
    // 4 MiB, the usual size of one read; a record larger than this gets a window of its own size.
    static constexpr size_t BlockBytes = 4 << 20;
    const uint8_t* Data = nullptr;
    TLogFileBlockReader Reader = nullptr;
    void* Context = nullptr;
    size_t Bytes;
    uint8_t* Window = nullptr;
    // The file offset of the first byte in Window.
    size_t WindowStart = 0;
    // How many bytes of Window were really read. It can be less than WindowCapacity, and bytes
    // beyond it are stale.
    size_t WindowBytes = 0;
    size_t WindowCapacity = 0;
};

// Answers from memory directly, or from the window when the range lies wholly in it; otherwise it
// refills the window starting at `offset`. A refill overwrites or replaces the window, so callers
// copy what they need before the next call.
const uint8_t* TByteSource::At(size_t offset, size_t count)
{
    if (Data)
        return Data + offset;
    // Written with subtractions so that no sum can wrap. With a window of 500 bytes from 1000, 100
    // bytes at 1400 are a hit (400 <= 400) and 101 bytes are not (400 <= 399 fails).
    if (offset >= WindowStart && count <= WindowBytes && offset - WindowStart <= WindowBytes - count)
        return Window + (offset - WindowStart);
    // Needs offset <= Bytes, or the difference would wrap; ReadRecords keeps to this by checking
    // lengths before it asks. Near the end of the file the block shrinks to what is left.
    size_t wanted = Bytes - offset < BlockBytes ? Bytes - offset : BlockBytes;
    if (wanted < count)
        wanted = count;
    // The old bytes are not needed any more, so the window is released before the larger one is
    // allocated and both are not held at once.
    if (wanted > WindowCapacity) {
        HeapRelease(Window);
        WindowCapacity = 0;
        WindowBytes = 0;
        Window = static_cast<uint8_t*>(HeapAllocZero(wanted));
        if (!Window)
            return nullptr;
        WindowCapacity = wanted;
    }
    WindowStart = offset;
    // A block that fails is tried again smaller, so that everything readable before
    // the failing part is still read.
    for (;;) {
        WindowBytes = 0;
        while (WindowBytes < wanted) {
            // The reader may deliver less than asked for, so it is called again for the rest; 0
            // means a failure or the end.
            size_t read = Reader(Context, offset + WindowBytes, Window + WindowBytes, wanted - WindowBytes);
            if (read == 0)
                break;
            WindowBytes += read;
        }
        // A block that broke off is still good enough when the requested bytes came before the
        // break.
        if (count <= WindowBytes)
            return Window;
        if (wanted == count)
            return nullptr;
        // Each try is smaller until it is exactly `count`, so the loop ends. For 8 bytes the sizes
        // are 4194304, 262144, 16384, 1024, 64 and 8.
        wanted = wanted / 16 > count ? wanted / 16 : count;
    }
}

// Answers 0 solely for a file closed by an end record with matching counts. On any other result
// the contents keep the records read so far, and the caller still has to release them.
DWORD ReadRecords(TByteSource& source, TLogFileContents& contents)
{
    size_t bytes = source.Size();
    contents.FileBytes = bytes;
    if (bytes == 0)
        return ErrorLogFileNotALog;
    // A file cut inside its magic value is still recognised as ours.
    size_t magicBytes = bytes < sizeof(LogFileMagic) ? bytes : sizeof(LogFileMagic);
    // Compares as many bytes as there are: a file of the five bytes "VantL" passes here and is
    // reported as cut below, while five other bytes are not a log.
    const uint8_t* magic = source.At(0, magicBytes);
    if (!magic)
        return ErrorLogFileCut;
    if (memcmp(magic, LogFileMagic, magicBytes) != 0)
        return ErrorLogFileNotALog;
    if (bytes < sizeof(TLogFileHeader))
        return ErrorLogFileCut;

    TLogFileHeader header;
    const uint8_t* headerBytes = source.At(0, sizeof(header));
    if (!headerBytes)
        return ErrorLogFileCut;
    memcpy(&header, headerBytes, sizeof(header));
    if (header.FormatVersion == 0)
        return ErrorLogFileNotALog;
    if (header.FormatVersion > LogFileVersion) {
        // The refusal names the version.
        contents.FormatVersion = header.FormatVersion;
        return ErrorLogFileNewerVersion;
    }
    // The records are taken to start right after the structure, at byte 176, so another header
    // size cannot be read.
    if (header.HeaderBytes != sizeof(TLogFileHeader))
        return ErrorLogFileNotALog;
    // Has to come before the records: ReadEntry uses the format version and the header's back-end.
    ReadHeader(header, contents);

    // The entries share large blocks: a heap block each would cost more than the reading.
    TLogEntryBatch batch;
    size_t offset = sizeof(TLogFileHeader);
    // The entry of the record just read, which a stack record may follow.
    TLogEntry* lastEntry = nullptr;
    for (;;) {
        // Marks the start of the record about to be read. When the walk breaks off, this is where
        // the whole records end.
        contents.StopOffset = offset;
        size_t remaining = bytes - offset;
        if (remaining < sizeof(TLogRecordHeader))
            return ErrorLogFileCut;
        TLogRecordHeader record;
        const uint8_t* recordBytes = source.At(offset, sizeof(record));
        if (!recordBytes)
            return ErrorLogFileCut;  // unreadable from here: cut at this record
        // Copied before the body is fetched, since that call may refill the window under
        // recordBytes.
        memcpy(&record, recordBytes, sizeof(record));
        remaining -= sizeof(record);
        // Checked before the body is asked for; this keeps the range within the file and `offset`
        // from ever passing `bytes`.
        if (record.BodyBytes > remaining)
            return ErrorLogFileCut;
        const uint8_t* body = source.At(offset + sizeof(record), record.BodyBytes);
        if (!body)
            return ErrorLogFileCut;

        // Damaged unless a branch says otherwise. An end record with the wrong size or counts, or
        // a tag that version 1 does not have, thus ends the reading as a cut.
        TRecordResult result = TRecordResult::Damaged;
        TLogEntry* entryBefore = lastEntry;
        // Cleared for each record, so a stack reaches the entry directly before it and no other. A
        // second stack record in a row finds no entry and is dropped.
        lastEntry = nullptr;
        bool skipsUnknown = contents.FormatVersion >= LogFileInstancesVersion;
        if (record.Tag == LogRecordEntry) {
            size_t count = contents.EntryCount;
            result = ReadEntry(body, record.BodyBytes, contents, batch);
            if (contents.EntryCount > count)
                lastEntry = contents.Entries[count];
        } else if (record.Tag == LogRecordProcess) {
            result = ReadProcess(body, record.BodyBytes, contents);
        } else if (record.Tag == LogRecordInstance && skipsUnknown) {
            result = ReadInstance(body, record.BodyBytes, contents);
        } else if (record.Tag == LogRecordStack && skipsUnknown) {
            result = ReadStack(body, record.BodyBytes, entryBefore, contents);
        } else if (record.Tag == LogRecordModule && skipsUnknown) {
            result = ReadModule(body, record.BodyBytes, contents);
        } else if (record.Tag == LogRecordEnd && record.BodyBytes == sizeof(TLogFileEnd)) {
            TLogFileEnd end;
            memcpy(&end, body, sizeof(end));
            // Whole only when the counts agree and nothing follows.
            if (end.EntryCount == contents.EntryCount && end.ProcessCount == contents.ProcessCount &&
                record.BodyBytes == remaining) {
                // Nothing is left unread, so the stop position is the end of the file and not the
                // start of the end record.
                contents.StopOffset = bytes;
                return 0;
            }
        } else if (skipsUnknown && record.Tag != LogRecordEnd && record.Tag != LogRecordEntry &&
                   record.Tag != LogRecordProcess && record.Tag != LogRecordInstance && record.Tag != LogRecordStack &&
                   record.Tag != LogRecordModule) {
            // A later program's record: passed over by its byte count.
            result = TRecordResult::Read;
        }
        if (result == TRecordResult::NoMemory)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (result == TRecordResult::Damaged)
            return ErrorLogFileCut;
        // Moves on by at least the 8 bytes of the record header, so even empty bodies bring the
        // walk closer to the end.
        offset += sizeof(record) + record.BodyBytes;
    }
}

// The position travels in the OVERLAPPED, so the handle's own file pointer does not matter. A
// failed read answers 0, which TByteSource treats like the end of the data.
size_t ReadFileBlock(void* context, uint64_t offset, void* out, size_t count)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a 32-bit count, so one call reads at most 1 GiB; TByteSource::At asks again
    // for the rest.
    DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD read = 0;
    if (!ReadFile(static_cast<HANDLE>(context), out, chunk, &read, &at))
        return 0;
    return read;
}

// Null tells "not known" from a known empty text, which gives a pointer to a terminator.
const wchar_t* ResolvedText(const TLogFileContents& contents, size_t offset)
{
    return offset == NoLoadedText ? nullptr : contents.ProcessText + offset;
}

// The texts stay where they are from now on: each process gets its own.
void ResolveProcessPaths(TLogFileContents& contents)
{
    // May run only once nothing is appended any more, because growing ProcessText would leave
    // these pointers dangling.
    for (size_t i = 0; i < contents.ProcessCount; ++i)
        contents.Processes[i].ImagePath = contents.ProcessText + contents.Processes[i].TextOffset;
    for (size_t i = 0; i < contents.InstanceCount; ++i) {
        TLoadedInstance& instance = contents.Instances[i];
        instance.CommandLine = ResolvedText(contents, instance.CommandLineOffset);
        instance.UserName = ResolvedText(contents, instance.UserNameOffset);
        instance.UserSid = ResolvedText(contents, instance.UserSidOffset);
    }
}

}  // namespace

DWORD ReadLogFileBytes(const uint8_t* data, size_t bytes, TLogFileContents& contents)
{
    // Overwrites the contents without releasing them; whatever they held must have been released
    // before the call.
    memset(&contents, 0, sizeof(contents));
    TByteSource source(data, bytes);
    DWORD error = ReadRecords(source, contents);
    // Done after an error too, so that the processes of a damaged file have their texts.
    ResolveProcessPaths(contents);
    return error;
}

DWORD ReadLogFileBlocks(TLogFileBlockReader reader, void* context, uint64_t bytes, TLogFileContents& contents)
{
    memset(&contents, 0, sizeof(contents));
    // Matters where size_t has 32 bits: a file of 4 GiB or more is refused there instead of having
    // its size cut off.
    if (bytes > SIZE_MAX)
        return ERROR_NOT_ENOUGH_MEMORY;
    TByteSource source(reader, context, static_cast<size_t>(bytes));
    DWORD error = ReadRecords(source, contents);
    ResolveProcessPaths(contents);
    return error;
}

bool LogFileFitsInMemory(uint64_t fileBytes)
{
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof(memory);
    if (!GlobalMemoryStatusEx(&memory))
        return true;  // nothing known: the reader's own checks still hold
    // Adds free physical memory and page file, then caps the sum by the free address space, which
    // is the tighter limit in a 32-bit process.
    uint64_t available = memory.ullAvailPhys + memory.ullAvailPageFile;
    if (memory.ullAvailVirtual < available)
        available = memory.ullAvailVirtual;
    // Divides instead of multiplying the file size, which could overflow. If the factor were 4, 8
    // GiB available would admit files up to 2 GiB.
    return fileBytes <= available / LogFileMemoryFactor;
}

DWORD ReadLogFile(const wchar_t* path, TLogFileContents& contents)
{
    // Cleared before the file is opened, so the contents can be released even when opening fails.
    memset(&contents, 0, sizeof(contents));
    // Sharing for reading only: the open fails while another program holds the file for writing,
    // and nobody can open it for writing while it is read.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    LARGE_INTEGER size = {};
    DWORD error = 0;
    if (!GetFileSizeEx(file, &size)) {
        // Fetched before CloseHandle, which could replace the error code.
        error = GetLastError();
    } else if (size.QuadPart == 0) {
        error = ErrorLogFileNotALog;
    } else if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX ||
               !LogFileFitsInMemory(static_cast<uint64_t>(size.QuadPart))) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } else {
        // Read through ReadFile, not a view: a block that cannot be read is reported as
        // the file cut there.
        error = ReadLogFileBlocks(ReadFileBlock, file, static_cast<uint64_t>(size.QuadPart), contents);
    }
    CloseHandle(file);
    return error;
}

// Frees what the contents own and sets pointers and counts back to empty, so that a second call
// finds nothing to free. The header's data, such as Info and FormatVersion, stays.
void ReleaseLogFileContents(TLogFileContents& contents)
{
    for (size_t i = 0; i < contents.EntryCount; ++i)
        FreeLogEntry(contents.Entries[i]);
    HeapRelease(contents.Entries);
    HeapRelease(contents.Processes);
    // Image paths, command lines, user names and SIDs all point into this buffer and end with it.
    HeapRelease(contents.ProcessText);
    DropTable(contents.Stacks);
    DropTable(contents.Modules);
    HeapRelease(contents.Instances);
    HeapRelease(contents.EntryInstances);
    contents.Instances = nullptr;
    contents.EntryInstances = nullptr;
    contents.InstanceCount = contents.InstanceCapacity = contents.EntryInstanceCapacity = 0;
    contents.Entries = nullptr;
    contents.Processes = nullptr;
    contents.ProcessText = nullptr;
    contents.ProcessTextUnits = contents.ProcessTextCapacity = 0;
    contents.EntryCount = contents.EntryCapacity = 0;
    contents.ProcessCount = contents.ProcessCapacity = 0;
}

namespace {

// Builds the facts the process list takes from one process of the file. They hold pointers into
// ProcessText, so they are good only while the contents live.
TProcessFacts FactsOf(const TLogFileContents& contents, const TLoadedProcess& process)
{
    TProcessFacts facts{};
    facts.Pid = process.Pid;
    // A process from a file counts as exited here, whatever its record says.
    facts.ProcessFlags = process.ProcessFlags | ProcessExited;
    facts.ImagePath = process.ImagePath;
    facts.DisplayOffset = process.DisplayOffset;
    // A plain process record has no instance, so its facts end with the id, flags, path and name
    // offset.
    if (process.Instance == 0 || process.Instance > contents.InstanceCount)
        return facts;
    const TLoadedInstance& instance = contents.Instances[process.Instance - 1];
    facts.ParentPid = instance.ParentPid;
    facts.ParentKnown = (instance.Known & LogInstanceParentKnown) != 0;
    facts.Backend = instance.Backend;
    facts.CreateTime = instance.CreateTime;
    facts.ExitTime = instance.ExitTime;
    TProcessDetailFacts& details = facts.Details;
    details.CommandLine = instance.CommandLine;
    details.UserName = instance.UserName;
    details.UserSid = instance.UserSid;
    // Session, integrity and the 32-bit mark are passed on only when the file knows them;
    // otherwise their Known bits stay clear and a 0 is not taken for a value.
    if (instance.Known & LogInstanceSessionKnown) {
        details.Known |= ProcessKnowsSession;
        details.SessionId = instance.SessionId;
    }
    if (instance.Known & LogInstanceIntegrityKnown) {
        details.Known |= ProcessKnowsIntegrity;
        details.IntegrityRid = instance.IntegrityRid;
    }
    if (instance.Known & LogInstanceWow64Known) {
        details.Known |= ProcessKnowsWow64;
        details.Wow64 = instance.Wow64;
    }
    return facts;
}

struct TPidOrder {
    uint64_t Pid;
    uint32_t Order;  // position among the file's processes
};

}  // namespace

void ApplyLoadedProcesses(const TLogFileContents& contents, TProcessList& processes)
{
    processes.ReserveOpened(contents.ProcessCount);
    // Maps a process's position in the file to its index in the process list, with 0 for none. The
    // extra item keeps the request above zero bytes when the file has no processes.
    auto* tableIndex = static_cast<uint32_t*>(HeapAllocZero((contents.ProcessCount + 1) * sizeof(uint32_t)));
    // The instances an earlier open of the same file put serve again: found before
    // anything is put, then put anew in the file's order, so that the last of an id wins.
    if (tableIndex)
        for (size_t i = 0; i < contents.ProcessCount; ++i)
            tableIndex[i] = processes.FindOpenedInstance(FactsOf(contents, contents.Processes[i]));
    for (size_t i = 0; i < contents.ProcessCount; ++i) {
        if (tableIndex && tableIndex[i]) {
            processes.RenewOpened(tableIndex[i]);
            continue;
        }
        // Reached for a process not found earlier, and also for all of them when tableIndex could
        // not be allocated; the list is then still filled, but entries are not linked to it.
        uint32_t index = processes.PutInstance(FactsOf(contents, contents.Processes[i]));
        if (tableIndex)
            tableIndex[i] = index;
    }
    processes.SettleOpened();
    if (!tableIndex)
        return;  // no memory: the rows name their processes by id

    // An entry without an instance of its own: the last process of its id in the file.
    auto* byPid = static_cast<TPidOrder*>(HeapAllocZero((contents.ProcessCount + 1) * sizeof(TPidOrder)));
    if (byPid) {
        for (size_t i = 0; i < contents.ProcessCount; ++i)
            byPid[i] = {contents.Processes[i].Pid, static_cast<uint32_t>(i)};
        // std::sort does not keep the order of equal items, so Order decides among equal ids. Ids
        // 40, 8, 40 become (8, 1), (40, 0), (40, 2).
        std::sort(byPid, byPid + contents.ProcessCount, [](const TPidOrder& a, const TPidOrder& b) {
            return a.Pid != b.Pid ? a.Pid < b.Pid : a.Order < b.Order;
        });
    }
    for (size_t i = 0; i < contents.EntryCount; ++i) {
        TLogEntry* entry = contents.Entries[i];
        if (!entry)
            continue;
        // The number array can be missing or shorter than the entries' array; entries beyond it
        // named no instance.
        uint32_t number = contents.EntryInstances && i < contents.EntryInstanceCapacity ? contents.EntryInstances[i] : 0;
        uint32_t instance = 0;
        // A number above the count, as a cut file can leave behind, falls through to the search by
        // process id.
        if (number != 0 && number <= contents.InstanceCount) {
            instance = tableIndex[contents.Instances[number - 1].Process];
        } else if (byPid) {
            TPidOrder* end = byPid + contents.ProcessCount;
            TPidOrder* after = std::upper_bound(byPid, end, entry->ProcessId,
                                                      [](uint64_t pid, const TPidOrder& item) { return pid < item.Pid; });
            // upper_bound answers the first item with a greater id, so the item before it is the
            // last one with this id, if there is any. In the example above, id 40 finds position
            // 2; id 5 finds the start of the array and gets nothing.
            if (after != byPid && after[-1].Pid == entry->ProcessId)
                instance = tableIndex[after[-1].Order];
        }
        SetEntryProcessInstance(*entry, instance);
    }
    HeapRelease(byPid);
    HeapRelease(tableIndex);
}

// Moves the file's stacks and modules into the live tables. It must run once per contents:
// afterwards the entries refer to `stacks`, and a second run would look those references up in the
// file's table.
void ApplyLoadedStacks(TLogFileContents& contents, TStackTable& stacks, TModuleTable& modules)
{
    TStackFrames frames;
    for (size_t i = 0; i < contents.EntryCount; ++i) {
        TLogEntry* entry = contents.Entries[i];
        // An entry whose stack is missing or cannot be found ends with NoStack, so no reference
        // into the file's table is left behind.
        uint32_t reference = NoStack;
        if (contents.Stacks && contents.Stacks->Find(EntryStack(*entry), frames))
            reference = stacks.Intern(frames.Frames, frames.KernelFrames, frames.UserFrames);
        SetEntryStack(*entry, reference);
    }
    // The live modules are replaced, not added to, even when the file brings none.
    modules.Clear();
    TModule module;
    for (size_t i = 0; contents.Modules && contents.Modules->At(i, module); ++i)
        modules.Put(module, module.Path, wcslen(module.Path));
}
