// The record walker against random and damaged driver buffers. Every buffer ends
// exactly at a no-access page, so a read or write one byte beyond it faults and
// ends the test process (a fault near the page is reported before that).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "capture/record_builder.h"
#include "capture/vant_records.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "support/log_model_test.h"

namespace {

constexpr uint32_t Seed = 0x5EED0008;
constexpr int BufferCount = 10000;
constexpr uint32_t MaxBufferBytes = 16 * 1024;
constexpr uint32_t PageBytes = 4096;

// A writable area whose last byte is followed by a no-access page.
class TGuardedArea {
public:
    TGuardedArea()
    {
        Base = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, MaxBufferBytes + PageBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        Guard = Base ? Base + MaxBufferBytes : nullptr;
        Protected = Base && VirtualProtect(Guard, PageBytes, PAGE_NOACCESS, &old);
    }
    ~TGuardedArea()
    {
        if (Base)
            VirtualFree(Base, 0, MEM_RELEASE);
    }
    bool Ready() const { return Protected; }
    // Copies the bytes so that their last one is the last before the guard page.
    uint8_t* Place(const std::vector<uint8_t>& bytes)
    {
        uint8_t* start = Guard - bytes.size();
        if (!bytes.empty())
            memcpy(start, bytes.data(), bytes.size());
        return start;
    }
    const uint8_t* GuardPage() const { return Guard; }

private:
    uint8_t* Base = nullptr;
    uint8_t* Guard = nullptr;
    bool Protected = false;
};

const uint8_t* GuardPageForReport;
const char* CaseForReport;

LONG CALLBACK ReportGuardFault(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 && GuardPageForReport) {
        auto address = static_cast<uintptr_t>(record->ExceptionInformation[1]);
        auto guard = reinterpret_cast<uintptr_t>(GuardPageForReport);
        if (address >= guard && address < guard + PageBytes) {
            fprintf(stderr, "the walker touched byte %u past the buffer's end (%s)\n",
                    static_cast<unsigned>(address - guard), CaseForReport ? CaseForReport : "");
            fflush(stderr);
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The slot array of the process table stays small: the records carry random process
// ids, and a refused id is all this test needs of the table.
void* SmallAllocate(size_t bytes)
{
    return bytes > 4 * 1024 * 1024 ? nullptr : HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}


// The records a sound walk accepts, worked out from the protocol's rules: a header
// that fits, a length of at least 360, within the bytes left and a multiple of 8.
struct TChain {
    std::vector<uint32_t> Offsets;
    std::vector<uint32_t> Lengths;
    uint32_t Consumed = 0;
};

TChain AcceptedChain(const uint8_t* bytes, uint32_t size)
{
    TChain chain;
    uint32_t offset = 0;
    while (size - offset >= sizeof(VANT_RECORD_HEADER)) {
        uint32_t length;
        memcpy(&length, bytes + offset, sizeof(length));
        if (length < VANT_RECORD_MIN_LENGTH || length > size - offset || length % 8 != 0)
            break;
        chain.Offsets.push_back(offset);
        chain.Lengths.push_back(length);
        offset += length;
    }
    chain.Consumed = offset;
    return chain;
}

uint32_t KindOfType(uint32_t type)
{
    switch (type) {
    case VANT_RECORD_IRP: return 1;
    case VANT_RECORD_FAST_IO: return 2;
    case VANT_RECORD_TRANSACTION: return 3;
    default: return 0;
    }
}

class TBufferMaker {
public:
    TBufferMaker(uint32_t seed, uint64_t pid) : Random(seed), Pid(pid) {}

    std::vector<uint8_t> Next()
    {
        std::vector<uint8_t> bytes = Below(4) == 0 ? RandomBytes() : Chain();
        if (Below(3) != 0)
            Mutate(bytes);
        if (bytes.size() > MaxBufferBytes)
            bytes.resize(MaxBufferBytes);
        return bytes;
    }

private:
    uint32_t Below(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(Random); }
    uint64_t Any64() { return (static_cast<uint64_t>(Random()) << 32) | Random(); }

    std::vector<uint8_t> RandomBytes()
    {
        std::vector<uint8_t> bytes(Below(4) == 0 ? Below(32) : Below(2048));
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(Random());
        // Often a plausible first length, so that the walk gets past the first header.
        if (bytes.size() >= 4 && Below(2) == 0) {
            uint32_t length = VANT_RECORD_MIN_LENGTH + 8 * Below(64);
            memcpy(bytes.data(), &length, sizeof(length));
        }
        return bytes;
    }

    void Path(wchar_t* path, size_t units)
    {
        static const wchar_t prefix[] = L"\\Device\\HarddiskVolume1\\";
        static const wchar_t letters[] = L"abcXYZ019\\.:;*? ~";
        size_t at = 0;
        if (Below(2) == 0)
            for (; at < units && prefix[at]; ++at)
                path[at] = prefix[at];
        for (; at < units; ++at)
            path[at] = Below(8) == 0 ? static_cast<wchar_t>(1 + Below(0xFFFE)) : letters[Below(sizeof(letters) / 2 - 1)];
        path[units] = L'\0';
    }

    template <typename TRecord>
    void Fill(TRecord& record, uint32_t type)
    {
        auto* raw = reinterpret_cast<uint8_t*>(&record);
        for (size_t i = 0; i < sizeof(record); ++i)
            raw[i] = Below(2) == 0 ? 0 : static_cast<uint8_t>(Random());
        record.Header.Sequence = ++Sequence;
        record.Header.Flags = type | (Below(8) == 0 ? (Random() & 0xF0000000u) : 0);
    }

    void AppendOne(std::vector<uint8_t>& bytes)
    {
        wchar_t path[VANT_RECORD_NAME_CHARS + 1];
        Path(path, Below(4) == 0 ? Below(VANT_RECORD_NAME_CHARS + 1) : Below(40));
        switch (Below(6)) {
        case 0: {
            VANT_IRP_RECORD record;
            Fill(record, VANT_RECORD_IRP);
            record.ProcessId = Below(5) == 0 ? Any64() : Pid;
            record.DataLength = Below(2) == 0 ? Below(VANT_RECORD_DATA_SIZE + 1) : Random();
            record.Status = Below(2) == 0 ? 0 : Random();
            AppendRecord(bytes, record, path);
            break;
        }
        case 1: {
            VANT_FAST_IO_RECORD record;
            Fill(record, VANT_RECORD_FAST_IO);
            record.ProcessId = Below(5) == 0 ? Any64() : Pid;
            record.FastIoCode = Below(4) == 0 ? Random() : Below(24);
            record.Information = Below(2) == 0 ? Below(200) : Any64();
            record.Status = Below(2) == 0 ? 0 : Random();
            AppendRecord(bytes, record, path);
            break;
        }
        case 2: {
            VANT_TRANSACTION_RECORD record;
            Fill(record, VANT_RECORD_TRANSACTION);
            record.ProcessId = Below(5) == 0 ? Any64() : Pid;
            AppendRecord(bytes, record, path);
            break;
        }
        case 3: {
            VANT_PROCESS_RECORD record;
            Fill(record, VANT_RECORD_PROCESS);
            record.ProcessId = 100000 + 4 * Below(1000);
            AppendRecord(bytes, record, path);
            break;
        }
        default: {  // a file-system filter record, or a type the program does not know
            VANT_IRP_RECORD record;
            Fill(record, Below(2) == 0 ? VANT_RECORD_FS_FILTER : Random() & VANT_RECORD_TYPE_MASK);
            AppendRecord(bytes, record, path);
            break;
        }
        }
    }

    std::vector<uint8_t> Chain()
    {
        std::vector<uint8_t> bytes;
        for (uint32_t count = 1 + Below(12); count > 0; --count)
            AppendOne(bytes);
        return bytes;
    }

    // Headers the walker must see through: lengths at and around every limit.
    uint32_t EdgeLength(uint32_t remaining)
    {
        const uint32_t edges[] = {0,
                                  8,
                                  sizeof(VANT_RECORD_HEADER),
                                  VANT_RECORD_MIN_LENGTH - 8,
                                  VANT_RECORD_MIN_LENGTH - 1,
                                  VANT_RECORD_MIN_LENGTH,
                                  VANT_RECORD_MIN_LENGTH + 1,
                                  VANT_RECORD_MAX_LENGTH,
                                  VANT_RECORD_MAX_LENGTH + 8,
                                  remaining & ~7u,
                                  remaining,
                                  remaining + 8,
                                  0x7FFFFFF8,
                                  0x80000000,
                                  0xFFFFFFF8,
                                  0xFFFFFFFF};
        return edges[Below(sizeof(edges) / sizeof(edges[0]))];
    }

    void Mutate(std::vector<uint8_t>& bytes)
    {
        for (uint32_t steps = 1 + Below(4); steps > 0; --steps) {
            TChain chain = AcceptedChain(bytes.data(), static_cast<uint32_t>(bytes.size()));
            switch (Below(5)) {
            case 0:  // scattered byte damage
                for (uint32_t flips = 1 + Below(8); flips > 0 && !bytes.empty(); --flips)
                    bytes[Below(static_cast<uint32_t>(bytes.size()))] = static_cast<uint8_t>(Random());
                break;
            case 1:  // a record's length set to an edge value
                if (!chain.Offsets.empty()) {
                    uint32_t at = chain.Offsets[Below(static_cast<uint32_t>(chain.Offsets.size()))];
                    uint32_t length = EdgeLength(static_cast<uint32_t>(bytes.size()) - at);
                    memcpy(bytes.data() + at, &length, sizeof(length));
                }
                break;
            case 2:  // a read cut short anywhere
                if (!bytes.empty())
                    bytes.resize(Below(static_cast<uint32_t>(bytes.size())));
                break;
            case 3:  // a record's path area filled, no terminator anywhere
                if (!chain.Offsets.empty()) {
                    size_t pick = Below(static_cast<uint32_t>(chain.Offsets.size()));
                    uint32_t from = chain.Offsets[pick] + VANT_RECORD_PATH_OFFSET;
                    uint32_t to = chain.Offsets[pick] + chain.Lengths[pick];
                    for (uint32_t i = from; i < to; ++i)
                        bytes[i] = static_cast<uint8_t>(0x41 + (i & 7));
                }
                break;
            default:  // trailing garbage
                for (uint32_t extra = Below(64); extra > 0; --extra)
                    bytes.push_back(static_cast<uint8_t>(Random()));
                break;
            }
        }
    }

    std::mt19937 Random;
    uint64_t Pid;
    uint32_t Sequence = 0;
};

class VantRecordsFuzz : public TLogModelTest {
protected:
    void SetUp() override
    {
        TLogModelTest::SetUp();
        Handler = AddVectoredExceptionHandler(1, ReportGuardFault);
    }
    void TearDown() override
    {
        RemoveVectoredExceptionHandler(Handler);
        GuardPageForReport = nullptr;
        TLogModelTest::TearDown();
    }
    void CreateProcessTable() override { ProcessList.Create(QuerySystemProcesses, SmallAllocate); }

    void* Handler = nullptr;
};

TEST_F(VantRecordsFuzz, StaysInsideTheBufferAndAcceptsOnlySoundRecords)
{
    TGuardedArea area;
    ASSERT_TRUE(area.Ready());
    GuardPageForReport = area.GuardPage();
    TBufferMaker maker(Seed, GetCurrentProcessId());
    char caseText[64];
    uint64_t walkedRecords = 0;
    uint64_t entries = 0;
    uint64_t droppedBuffers = 0;

    for (int index = 0; index < BufferCount && !HasFailure(); ++index) {
        snprintf(caseText, sizeof(caseText), "seed %08X, buffer %d", static_cast<unsigned>(Seed), index);
        CaseForReport = caseText;
        SCOPED_TRACE(caseText);
        std::vector<uint8_t> bytes = maker.Next();
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        TChain chain = AcceptedChain(bytes.data(), size);

        uint8_t* placed = area.Place(bytes);
        TVantIngestCounters counters = {};
        IngestVantBuffer(placed, size, nullptr, nullptr, counters);

        // The walk took exactly the sound records and dropped the rest whole.
        EXPECT_EQ(counters.Records, chain.Offsets.size());
        EXPECT_EQ(counters.DroppedBuffers, chain.Consumed < size ? 1u : 0u);
        EXPECT_EQ(counters.DroppedBytes, size - chain.Consumed);
        // Nothing after the last sound record was written to, and every sound
        // record's path was ended inside the record.
        EXPECT_EQ(memcmp(placed + chain.Consumed, bytes.data() + chain.Consumed, size - chain.Consumed), 0);
        for (size_t i = 0; i < chain.Offsets.size(); ++i) {
            const uint8_t* end = placed + chain.Offsets[i] + chain.Lengths[i];
            EXPECT_EQ(end[-8], 0);
            EXPECT_EQ(end[-7], 0);
        }

        // Entries come from sound records only, in their order, of the record's kind,
        // with no more data than a record holds and a path that fits in the record.
        size_t next = 0;
        uint64_t taken = 0;
        while (TLogEntry* entry = LogList.TakeFirst()) {
            ++taken;
            bool matched = false;
            for (; next < chain.Offsets.size() && !matched; ++next) {
                const uint8_t* record = placed + chain.Offsets[next];
                VANT_RECORD_HEADER header;
                memcpy(&header, record, sizeof(header));
                matched = header.Sequence == entry->Sequence &&
                          KindOfType(header.Flags & VANT_RECORD_TYPE_MASK) == entry->Kind && entry->Kind != 0;
                if (matched) {
                    EXPECT_LE(entry->ExtraLength, static_cast<uint32_t>(VANT_RECORD_DATA_SIZE));
                    EXPECT_LE(wcslen(entry->Path), (chain.Lengths[next] - VANT_RECORD_MIN_LENGTH) / sizeof(wchar_t));
                }
            }
            EXPECT_TRUE(matched) << "an entry with sequence " << entry->Sequence << " matches no sound record";
            FreeLogEntry(entry);
        }
        EXPECT_EQ(counters.Entries, taken);
        walkedRecords += counters.Records;
        entries += taken;
        droppedBuffers += counters.DroppedBuffers;
    }
    CaseForReport = nullptr;

    // The mix reaches every path of the walker: sound records, entries, and drops.
    EXPECT_GT(walkedRecords, static_cast<uint64_t>(BufferCount));
    EXPECT_GT(entries, static_cast<uint64_t>(BufferCount));
    EXPECT_GT(droppedBuffers, static_cast<uint64_t>(BufferCount / 4));
    EXPECT_LT(droppedBuffers, static_cast<uint64_t>(BufferCount));
}

}  // namespace
