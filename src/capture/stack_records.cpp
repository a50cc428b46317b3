#include "capture/stack_records.h"

#include <cstring>

#include "log/log_list.h"
#include "log/module_snapshot.h"
#include "log/module_table.h"
#include "log/stack_table.h"

namespace {

thread_local uint64_t Clock = 0;

}  // namespace

void TEntryHold::Put(TLogEntry* entry)
{
    Flush();
    Held = entry;
}

void TEntryHold::Flush()
{
    if (Held)
        LogList.Append(Held);
    Held = nullptr;
}

bool TEntryHold::AttachStack(uint32_t sequence, const uint64_t* frames, uint32_t kernelFrames, uint32_t userFrames)
{
    TLogEntry* entry = Held;
    if (!entry || entry->Sequence != sequence) {
        Flush();
        return false;
    }
    SetEntryStack(*entry, StackTable.Intern(frames, kernelFrames, userFrames));
    // Processes that ran before the driver told of their images: a snapshot, once.
    if (EntryStack(*entry) != NoStack) {
        if (kernelFrames)
            EnsureModulesOf(ModuleTable, KernelModulesId);
        if (userFrames)
            EnsureModulesOf(ModuleTable, entry->ProcessId);
    }
    Flush();
    return true;
}

uint64_t ReaderClock()
{
    return Clock;
}

void SetReaderClock(uint64_t time)
{
    // The last time, not the largest: a system clock set back moves the reader back.
    Clock = time;
}

void IngestModuleRecord(uint64_t processId, uint64_t base, uint64_t size, uint32_t timeDateStamp,
                        const wchar_t* path, size_t pathUnits)
{
    TModule module = {processId, base, size, timeDateStamp, Clock, 0, nullptr};
    ModuleTable.Add(module, path, pathUnits);
}

void EndProcessModules(uint64_t processId)
{
    // The requests walked before the record were made while the process still ran.
    ModuleTable.EndProcess(processId, Clock + 1);
}

void IngestStackRecord(const uint8_t* record, uint32_t length, uint32_t framesOffset, TEntryHold& hold)
{
    uint32_t sequence;
    uint16_t kernelFrames, userFrames;
    memcpy(&sequence, record + StackRecordSequenceOffset, sizeof(sequence));
    memcpy(&kernelFrames, record + StackRecordSequenceOffset + 4, sizeof(kernelFrames));
    memcpy(&userFrames, record + StackRecordSequenceOffset + 6, sizeof(userFrames));
    uint32_t frames = uint32_t{kernelFrames} + userFrames;
    if (kernelFrames > StackRecordMaxKernelFrames || userFrames > StackRecordMaxUserFrames ||
        framesOffset + 8 * frames + 8 > length) {
        hold.Flush();
        return;
    }
    uint64_t copied[StackRecordMaxKernelFrames + StackRecordMaxUserFrames];
    memcpy(copied, record + framesOffset, 8 * frames);
    hold.AttachStack(sequence, copied, kernelFrames, userFrames);
}
