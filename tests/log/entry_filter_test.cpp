#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "log/device_name_map.h"
#include "log/entry_filter.h"
#include "log/filter_settings.h"
#include "log/log_rows.h"
#include "log/process_list.h"

namespace {

bool NoLinks(wchar_t, wchar_t*, uint32_t, uint32_t*)
{
    return false;
}

// Process ids no process of this machine has: far above what Wine hands out.
constexpr uint64_t LoggedPid = 60000;
constexpr uint64_t QuietPid = 60004;
constexpr uint64_t UnknownPid = 60008;

struct TRow {
    uint32_t Kind;
    uint32_t Code;  // MajorFunction as the entry keeps it
    uint32_t Status;
    uint64_t Pid;
    const wchar_t* Path;
};

// The filters applied again to rows already captured: each filter kind hides its
// rows, the others stay in their order, and showing all brings every row back.
class EntryFilterTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DeviceNameMap.Create(NoLinks);
        ProcessList.Create();
        ProcessList.Add(LoggedPid, L"logged.exe", true);
        ProcessList.Add(QuietPid, L"quiet.exe", false);
    }
    static void TearDownTestSuite()
    {
        SetPathLists(nullptr, nullptr);
        ProcessList.Destroy();
        DeviceNameMap.Destroy();
    }
    void SetUp() override
    {
        SetDefaultFilters();
        // Row n has the sequence n.
        const TRow rows[] = {
            {KindIrp, 0, 0, LoggedPid, L"C:\\a\\create.txt"},                // 0 IRP_MJ_CREATE, success
            {KindIrp, 3, 0xC0000034, LoggedPid, L"C:\\a\\read.txt"},         // 1 IRP_MJ_READ, not found
            {KindFastIo, 2, 0, LoggedPid, L"C:\\b\\fast.txt"},               // 2 legacy Fast I/O read
            {KindIrp, 0xEC, 0, LoggedPid, L"C:\\b\\op.txt"},                 // 3 operation -20 as its byte
            {KindTransaction, 0xD8, 0xC0000022, LoggedPid, L"C:\\b\\t.txt"}, // 4 no status test
            {KindIrp, 4, 0xC0000043, QuietPid, L"C:\\a\\quiet.txt"},         // 5 a process not logged
            {KindIrp, 4, 0, UnknownPid, L"C:\\c\\new.log"},                  // 6 a process the table lacks
        };
        for (uint32_t n = 0; n < sizeof(rows) / sizeof(rows[0]); ++n) {
            TLogEntry* entry = CreateLogEntry(nullptr, 0, rows[n].Path, wcslen(rows[n].Path));
            entry->Sequence = n;
            entry->Kind = rows[n].Kind;
            entry->MajorFunction = rows[n].Code;
            entry->Status = rows[n].Status;
            entry->ProcessId = rows[n].Pid;
            Rows.Place(entry, false);
        }
    }
    void TearDown() override { SetDefaultFilters(); }

    std::vector<uint32_t> Shown()
    {
        std::vector<uint32_t> sequences;
        for (size_t row = 0; row < Rows.Count(); ++row)
            sequences.push_back(Rows.At(row)->Sequence);
        return sequences;
    }

    TLogRows Rows;
};

TEST_F(EntryFilterTest, EachFilterKindHidesItsRowsAndShowAllBringsThemBack)
{
    struct TCase {
        const char* Name;
        void (*Set)();
        bool FastIoAsIrp;
        std::vector<uint32_t> Shown;
    };
    const TCase cases[] = {
        {"defaults: only the process not logged", [] {}, false, {0, 1, 2, 3, 4, 6}},
        {"IRP mask without IRP_MJ_READ", [] { FilterSettings.IrpFilter1 = ~(1u << 3); }, false, {0, 2, 3, 4, 6}},
        {"IRPs off", [] { FilterSettings.IncludeIrps = 0; }, false, {2, 4}},
        {"operation -20 off", [] { FilterSettings.IrpFilter2 = ~(1u << 20); }, false, {0, 1, 2, 4, 6}},
        {"legacy Fast I/O code 2 off", [] { FilterSettings.FastIoFilter = ~(1u << 1); }, false, {0, 1, 3, 4, 6}},
        // The minifilter's Fast I/O entries carry IRP codes: the IRP mask decides.
        {"Fast I/O as IRP, IRP code 2 off", [] { FilterSettings.IrpFilter1 = ~(1u << 2); }, true, {0, 1, 3, 4, 6}},
        {"Fast I/O as IRP, FastIoFilter ignored", [] { FilterSettings.FastIoFilter = 0; }, true, {0, 1, 2, 3, 4, 6}},
        {"transactions off", [] { FilterSettings.IncludeKtm = 0; }, false, {0, 1, 2, 3, 6}},
        {"status: only success", [] { FilterSettings.StatusFilter = StatusBitSuccess; }, false, {0, 2, 3, 4, 6}},
        {"new processes not logged", [] { FilterSettings.LogNewProcesses = 0; }, false, {0, 1, 2, 3, 4}},
        {"include C:\\a\\*", [] { SetPathLists(L"C:\\a\\*\0", nullptr); }, false, {0, 1}},
        {"exclude *.txt", [] { SetPathLists(L"*\0", L"*.txt\0"); }, false, {6}},
        {"no include list", [] { SetPathLists(nullptr, nullptr); }, false, {}},
    };
    for (const TCase& c : cases) {
        SetDefaultFilters();
        c.Set();
        ASSERT_TRUE(FilterLogRows(Rows, c.FastIoAsIrp)) << c.Name;
        EXPECT_TRUE(Rows.IsFiltered());
        EXPECT_EQ(Shown(), c.Shown) << c.Name;
        EXPECT_EQ(Rows.TotalCount(), 7u) << c.Name;
        Rows.ShowAll();
        EXPECT_FALSE(Rows.IsFiltered());
        EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6})) << c.Name;
    }
    // A filter applied on a filtered view judges every row held, hidden ones too.
    SetDefaultFilters();
    FilterSettings.IncludeIrps = 0;
    ASSERT_TRUE(FilterLogRows(Rows, false));
    FilterSettings.IncludeIrps = 1;
    ASSERT_TRUE(FilterLogRows(Rows, false));
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 6}));
    // The unknown process was judged, not added.
    EXPECT_EQ(ProcessList.Get(UnknownPid), nullptr);
}


// A Fast I/O row opened from a log file is judged as its own back-end recorded it,
// whatever the running one does: FileTrace's by the IRP mask, the legacy filter's by
// the Fast I/O mask.
TEST(EntryFilterOpenedRows, AFastIoRowAnswersForTheBackendThatCapturedIt)
{
    struct TCase {
        uint8_t Backend;
        bool RunningFastIoAsIrp;
        bool IrpCodeOff;  // IRP code 2 filtered out (else Fast I/O code 2)
        bool Passes;
    } cases[] = {
        {LogBackendFileTrace, false, false, true},   // the Fast I/O mask is not FileTrace's
        {LogBackendFileTrace, false, true, false},
        {LogBackendLegacy, true, true, true},        // the IRP mask is not the legacy filter's
        {LogBackendLegacy, true, false, false},
        {0, true, true, false},                      // a row of this run: the running back-end
        {0, false, false, false},
    };
    TLogEntry* entry = CreateLogEntry(nullptr, 0, L"C:\\x", 4);
    ASSERT_NE(entry, nullptr);
    entry->Kind = KindFastIo;
    entry->MajorFunction = 2;
    for (const TCase& c : cases) {
        SetDefaultFilters();
        if (c.IrpCodeOff)
            FilterSettings.IrpFilter1 = ~(1u << 2);
        else
            FilterSettings.FastIoFilter = ~(1u << 1);
        entry->Backend = c.Backend;
        EXPECT_EQ(EntryPassesKindAndStatus(*entry, c.RunningFastIoAsIrp), c.Passes)
            << int{c.Backend} << " " << c.RunningFastIoAsIrp << " " << c.IrpCodeOff;
    }
    FreeLogEntry(entry);
    SetDefaultFilters();
}

}  // namespace
