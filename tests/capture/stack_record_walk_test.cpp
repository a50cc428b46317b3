// The drivers' stack and module records keep the rules of every record the walkers read:
// the legacy driver's at least 360 bytes, the minifilter's at least 392, a length that
// keeps the next record on its 8-byte boundary, and nothing but zeros in the last 8
// bytes, where the walker writes its path terminator. A walker steps over them by their
// length as over any record, and they make no entry of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture/mspy_records.h"
#include "capture/record_builder.h"
#include "capture/vant_records.h"
#include "kernel/minifilter/mspy_protocol.h"
#include "log/filter_settings.h"
#include "support/log_model_test.h"

namespace {

TEST(StackRecordLengths, EveryFrameCountKeepsTheWalkersRules)
{
    for (uint32_t frames = 0; frames <= VANT_STACK_MAX_KERNEL_FRAMES + VANT_STACK_MAX_USER_FRAMES; ++frames) {
        uint32_t length = VANT_STACK_RECORD_LENGTH(frames);
        EXPECT_GE(length, VANT_RECORD_MIN_LENGTH) << frames;
        EXPECT_EQ(length % 8, 0u) << frames;
        EXPECT_LE(length, sizeof(VANT_STACK_RECORD)) << frames;
        EXPECT_LE(VANT_STACK_FRAMES_OFFSET + 8 * frames, length - 8) << frames << ": the terminator lands on a frame";

        uint32_t mspyLength = MSPY_STACK_RECORD_LENGTH(frames);
        EXPECT_GE(mspyLength, MSPY_RECORD_FIXED_LENGTH) << frames;
        EXPECT_EQ(mspyLength % 8, 0u) << frames;
        EXPECT_LE(mspyLength, sizeof(MSPY_STACK_RECORD)) << frames;
        EXPECT_LE(MSPY_RECORD_NAME_OFFSET + 8 * frames, mspyLength - 8) << frames;
    }
    // The minimum holds up to its edge, and the frames take over behind it.
    EXPECT_EQ(VANT_STACK_RECORD_LENGTH(40), 360u);
    EXPECT_EQ(VANT_STACK_RECORD_LENGTH(41), 368u);
    EXPECT_EQ(VANT_STACK_RECORD_LENGTH(64), 552u);
    EXPECT_EQ(MSPY_STACK_RECORD_LENGTH(0), 392u);
    EXPECT_EQ(MSPY_STACK_RECORD_LENGTH(1), 400u);
    EXPECT_EQ(MSPY_STACK_RECORD_LENGTH(64), 904u);
    EXPECT_LE(sizeof(MSPY_STACK_RECORD), MSPY_RECORD_MAX_LENGTH);
}

class StackRecordWalk : public TLogModelTest {
protected:
    void SetUp() override
    {
        TLogModelTest::SetUp();
        FilterSettings.IncludeKtm = 1;
    }
};

TEST_F(StackRecordWalk, TheLegacyWalkerStepsOverStackAndModuleRecordsAfterEveryEarlierType)
{
    std::vector<uint8_t> buffer;
    std::vector<size_t> frameRecords;
    auto appendStack = [&](uint32_t sequence, uint16_t frames) {
        VANT_STACK_RECORD stack = {};
        stack.Header.Flags = VANT_RECORD_STACK;
        stack.Header.Sequence = sequence;
        stack.RequestSequence = sequence;
        stack.KernelFrames = frames;
        for (uint16_t i = 0; i < frames; ++i)
            stack.Frames[i] = 0xFFFFF80000001000ull + i;
        stack.Header.Length = VANT_STACK_RECORD_LENGTH(frames);
        frameRecords.push_back(buffer.size());
        const auto* bytes = reinterpret_cast<const uint8_t*>(&stack);
        buffer.insert(buffer.end(), bytes, bytes + stack.Header.Length);
    };
    VANT_IRP_RECORD irp = {};
    irp.Header.Flags = VANT_RECORD_IRP;
    irp.Header.Sequence = 1;
    irp.MajorFunction = 0x03;
    irp.ProcessId = Pid;
    AppendRecord(buffer, irp, L"\\Device\\HarddiskVolume1\\a.txt");
    appendStack(1, 40);  // the minimum length, full to its tail
    VANT_FAST_IO_RECORD fastIo = {};
    fastIo.Header.Flags = VANT_RECORD_FAST_IO;
    fastIo.Header.Sequence = 2;
    fastIo.FastIoCode = 2;
    fastIo.ProcessId = Pid;
    AppendRecord(buffer, fastIo, L"\\Device\\HarddiskVolume1\\b.txt");
    appendStack(2, 64);  // the longest
    VANT_MODULE_RECORD module = {};
    module.Header.Flags = VANT_RECORD_MODULE;
    module.ProcessId = Pid;
    module.ImageBase = 0x140000000;
    module.ImageSize = 0x5000;
    AppendRecord(buffer, module, L"\\Device\\HarddiskVolume1\\Windows\\System32\\kernel32.dll");
    VANT_TRANSACTION_RECORD transaction = {};
    transaction.Header.Flags = VANT_RECORD_TRANSACTION;
    transaction.ProcessId = Pid;
    AppendRecord(buffer, transaction);
    VANT_PROCESS_RECORD process = {};
    process.Header.Flags = VANT_RECORD_PROCESS;
    process.ProcessId = 0x7FF0;
    AppendRecord(buffer, process);
    VANT_IRP_RECORD unknown = irp;  // a type no reader knows yet is stepped over too
    unknown.Header.Flags = 0x00FF;
    AppendRecord(buffer, unknown);
    VANT_IRP_RECORD last = irp;
    last.Header.Sequence = 3;
    last.MajorFunction = 0x04;
    AppendRecord(buffer, last, L"\\Device\\HarddiskVolume1\\c.txt");
    const std::vector<uint8_t> sent = buffer;

    TVantIngestCounters counters = {};
    IngestVantBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, nullptr, counters);
    std::vector<TLogEntry*> entries = TakeAll();
    ASSERT_EQ(entries.size(), 4u);  // the read, the Fast I/O read, the transaction, the write
    EXPECT_EQ(entries[0]->MajorFunction, 0x03u);
    EXPECT_EQ(entries[1]->Kind, 2u);
    EXPECT_EQ(entries[3]->MajorFunction, 0x04u);
    // The walker's terminators went to the empty tails: not a frame changed.
    for (size_t at : frameRecords) {
        auto* stack = reinterpret_cast<const VANT_STACK_RECORD*>(sent.data() + at);
        size_t framesEnd = at + VANT_STACK_FRAMES_OFFSET + 8 * stack->KernelFrames;
        EXPECT_TRUE(std::equal(sent.begin() + at, sent.begin() + framesEnd, buffer.begin() + at)) << at;
    }
}

TEST_F(StackRecordWalk, TheMinifilterWalkerStepsOverStackAndModuleRecords)
{
    std::vector<uint8_t> buffer;
    auto appendRequest = [&](uint32_t sequence, uint8_t major, uint32_t callbackFlags) {
        MSPY_RECORD record = {};
        record.Sequence = sequence;
        record.MajorFunction = major;
        record.CallbackFlags = callbackFlags;
        record.ProcessId = Pid;
        const wchar_t name[] = L"\\Device\\HarddiskVolume1\\a.txt";
        memcpy(record.Name, name, sizeof(name) - 2);
        record.Length = static_cast<uint32_t>((MSPY_RECORD_FIXED_LENGTH + sizeof(name) - 2 + 9) & ~size_t{7});
        const auto* raw = reinterpret_cast<const uint8_t*>(&record);
        buffer.insert(buffer.end(), raw, raw + record.Length);
    };
    size_t stackAt = 0;
    auto appendStack = [&](uint32_t sequence, uint16_t frames) {
        MSPY_STACK_RECORD stack = {};
        stack.Flags = MSPY_RECORD_STACK;
        stack.Sequence = sequence;
        stack.RequestSequence = sequence;
        stack.KernelFrames = frames;
        for (uint16_t i = 0; i < frames; ++i)
            stack.Frames[i] = 0xFFFFF80000001000ull + i;
        stack.Length = MSPY_STACK_RECORD_LENGTH(frames);
        stackAt = buffer.size();
        const auto* raw = reinterpret_cast<const uint8_t*>(&stack);
        buffer.insert(buffer.end(), raw, raw + stack.Length);
    };
    appendRequest(1, 0x03, MSPY_CALLBACK_IRP);
    appendStack(1, 64);
    MSPY_MODULE_RECORD module = {};
    module.Flags = MSPY_RECORD_MODULE;
    module.ProcessId = Pid;
    const wchar_t image[] = L"\\Device\\HarddiskVolume1\\Windows\\System32\\kernel32.dll";
    memcpy(module.Name, image, sizeof(image) - 2);
    module.Length = static_cast<uint32_t>((MSPY_RECORD_FIXED_LENGTH + sizeof(image) - 2 + 9) & ~size_t{7});
    const auto* raw = reinterpret_cast<const uint8_t*>(&module);
    buffer.insert(buffer.end(), raw, raw + module.Length);
    appendRequest(2, 0x04, MSPY_CALLBACK_FAST_IO);
    appendStack(2, 1);  // the shortest
    const std::vector<uint8_t> sent = buffer;

    TMSpyIngestCounters counters = {};
    TMSpyWalkStop stop = {nullptr, nullptr};
    IngestMSpyBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), stop, nullptr, counters);
    std::vector<TLogEntry*> entries = TakeAll();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->MajorFunction, 0x03u);
    EXPECT_EQ(entries[1]->Kind, 2u);
    EXPECT_TRUE(std::equal(sent.begin() + stackAt, sent.begin() + stackAt + MSPY_RECORD_NAME_OFFSET + 8,
                           buffer.begin() + stackAt));
}

}  // namespace
