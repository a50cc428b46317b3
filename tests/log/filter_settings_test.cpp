#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "config/startup_state.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/multi_string.h"
#include "log/process_list.h"

namespace {

// Answers false to every call and leaves both pointers untouched, so no result here comes from the
// machine's own device links.
bool NoLinks(wchar_t, wchar_t*, uint32_t, uint32_t*)
{
    return false;
}

// The path lists live under the global device-name map's lock.
class FilterSettingsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { DeviceNameMap.Create(NoLinks); }
    static void TearDownTestSuite()
    {
        // Clears both lists while the map, and with it the lock that guards them, still exists;
        // Destroy has to come last.
        SetPathLists(nullptr, nullptr);
        DeviceNameMap.Destroy();
    }
    void SetUp() override
    {
        SetDefaultFilters();
        // Major version in the high byte, minor in the low one: 6.1, recent enough for
        // transactions to count unless a test sets another value.
        OsVersion = 0x0601;
    }

    // Returns the string ids in the order ListActiveFilters wrote them, and checks that its result
    // is true exactly when the list is not empty.
    std::vector<uint32_t> ActiveStrings()
    {
        TActiveFilterList list;
        bool any = ListActiveFilters(list, OsVersion);
        EXPECT_EQ(any, list.Count != 0);
        return std::vector<uint32_t>(list.Strings, list.Strings + list.Count);
    }
};

TEST_F(FilterSettingsTest, RequestKindsFollowTheirSwitchesAndMasks)
{
    // Codes from 0 up are looked up in IrpFilter1, negative ones in IrpFilter2, by magnitude mod
    // 32. So -19 needs bit 19 of the second mask, and -3 fails because bit 3 is set only in the
    // first.
    FilterSettings.IrpFilter1 = 1u << 3;
    FilterSettings.IrpFilter2 = 1u << 19;
    EXPECT_TRUE(PassesRequestKind(3, KindIrp));
    EXPECT_FALSE(PassesRequestKind(4, KindIrp));
    EXPECT_TRUE(PassesRequestKind(35, KindIrp));  // bit (n mod 32)
    EXPECT_TRUE(PassesRequestKind(-19, KindIrp));
    EXPECT_FALSE(PassesRequestKind(-3, KindIrp));
    EXPECT_TRUE(PassesRequestKind(3, KindFastIo));
    // The magnitude of INT32_MIN is 2^31, which has no positive int32_t form; 2^31 mod 32 is 0.
    EXPECT_FALSE(PassesRequestKind(INT32_MIN, KindIrp));  // bit 0 of IrpFilter2
    EXPECT_TRUE(PassesRequestKind(5, KindTransaction));  // no mask for transactions
    EXPECT_FALSE(PassesRequestKind(3, 0));
    EXPECT_FALSE(PassesRequestKind(3, 4));

    // A switch outranks its mask: code 3 now fails as an IRP although bit 3 is still set.
    FilterSettings.IncludeIrps = 0;
    EXPECT_FALSE(PassesRequestKind(3, KindIrp));
    EXPECT_TRUE(PassesRequestKind(3, KindFastIo));
    FilterSettings.IncludeFastIo = 0;
    EXPECT_FALSE(PassesRequestKind(3, KindFastIo));
    FilterSettings.IncludeKtm = 0;
    EXPECT_FALSE(PassesRequestKind(5, KindTransaction));
}

TEST_F(FilterSettingsTest, LegacyFastIoCodesUseTheirOwnMask)
{
    // This mask counts codes from 1, so code n sits at bit (n - 1) mod 32. Codes 3 and 35 both
    // land on bit 2.
    FilterSettings.FastIoFilter = 1u << 2;  // code 3
    EXPECT_TRUE(PassesFastIoCode(3));
    EXPECT_FALSE(PassesFastIoCode(2));
    EXPECT_TRUE(PassesFastIoCode(35));
    FilterSettings.FastIoFilter = 1u << 31;
    EXPECT_TRUE(PassesFastIoCode(0));  // (0 - 1) mod 32 = 31
    FilterSettings.IncludeFastIo = 0;
    EXPECT_FALSE(PassesFastIoCode(0));
}

TEST_F(FilterSettingsTest, StatusesSelectTheirBits)
{
    struct TCase {
        uint32_t Status;
        uint32_t Bit;
    } cases[] = {
        {0x00000000, 0x1}, {0xC0000034, 0x2}, {0xC0000035, 0x4}, {0xC0000043, 0x8},
        {0xC0000022, 0x10}, {0x00000103, 0x80000000}, {0x80000005, 0x80000000}, {0xC0000001, 0x80000000},
    };
    for (const TCase& c : cases) {
        // With its bit alone a status passes, with every other bit set it fails, so exactly one
        // bit decides. For 0xC0000034 the masks are 0x2 and 0xFFFFFFFD. Statuses without a bit of
        // their own share the top one.
        FilterSettings.StatusFilter = c.Bit;
        EXPECT_TRUE(PassesStatus(c.Status)) << std::hex << c.Status;
        FilterSettings.StatusFilter = ~c.Bit;
        EXPECT_FALSE(PassesStatus(c.Status)) << std::hex << c.Status;
    }
}

// A path that holds a NUL is judged whole: what follows the NUL counts, and only a
// wildcard stands for the NUL itself.
TEST_F(FilterSettingsTest, APathHoldingANulIsJudgedWhole)
{
    using namespace std::string_literals;
    ASSERT_EQ(SetPathLists(L"C:\\*.txt\0", L"*secret*\0C:\\x?y.txt\0"), 0u);
    const struct {
        std::wstring Path;
        bool Passes;
    } cases[] = {
        {L"C:\\a\0b.txt"s, true},
        {L"C:\\a\0secret.txt"s, false},  // excluded by what follows the NUL
        {L"C:\\a.txt\0.log"s, false},    // not a ".txt" path as a whole
        {L"C:\\x\0y.txt"s, false},       // "?" stands for the NUL
        {L"C:\\x\0\0y.txt"s, true},     // but for one unit only
        {L"C:\\a.txt"s, true},
    };
    for (const auto& c : cases) {
        DeviceNameMap.Lock();
        EXPECT_EQ(PassesPathLocked(c.Path.c_str(), c.Path.size()), c.Passes) << c.Path.size();
        DeviceNameMap.Unlock();
        std::vector<wchar_t> path(c.Path.begin(), c.Path.end());
        path.push_back(L'\0');
        size_t units = c.Path.size();
        EXPECT_EQ(TranslateAndPassesPath(path.data(), &units), c.Passes) << c.Path.size();
        EXPECT_EQ(units, c.Path.size());
    }
}

TEST_F(FilterSettingsTest, PathsMustBeIncludedAndNotExcluded)
{
    EXPECT_TRUE(PassesPath(L"C:\\a\\b.txt"));
    // A list is a run of zero-terminated texts closed by an empty one. The literals spell out the
    // inner zeros, and the zero that ends the literal itself closes the list.
    ASSERT_EQ(SetPathLists(L"C:\\a\\*\0D:\\*\0", L"*.tmp\0"), 0u);
    EXPECT_TRUE(PassesPath(L"C:\\a\\b.txt"));
    EXPECT_TRUE(PassesPath(L"D:\\x"));
    EXPECT_FALSE(PassesPath(L"E:\\x"));
    EXPECT_FALSE(PassesPath(L"C:\\a\\b.tmp"));  // matches both lists: dropped

    ASSERT_EQ(AddExcludePath(L"D:\\secret"), 0u);
    EXPECT_FALSE(PassesPath(L"D:\\secret"));
    EXPECT_FALSE(PassesPath(L"C:\\a\\b.tmp"));
    // An empty text marks the end of a list, so it cannot be an entry; passing one is still no
    // error.
    EXPECT_EQ(AddExcludePath(L""), 0u);

    // No include list: nothing with a path passes, whatever the exclude list holds.
    ASSERT_EQ(SetPathLists(nullptr, nullptr), 0u);
    EXPECT_EQ(FilterSettings.IncludePaths, nullptr);
    EXPECT_FALSE(PassesPath(L"C:\\a\\b.txt"));
    // A list that starts with an empty text is held as none.
    ASSERT_EQ(SetPathLists(L"\0", L"\0"), 0u);
    EXPECT_EQ(FilterSettings.IncludePaths, nullptr);
    EXPECT_EQ(FilterSettings.ExcludePaths, nullptr);
    // AddExcludePath creates the list when there is none.
    ASSERT_EQ(AddExcludePath(L"C:\\x"), 0u);
    EXPECT_STREQ(FilterSettings.ExcludePaths, L"C:\\x");
    // Index 4 ends the text and index 5 ends the list, so a newly created list is closed properly
    // too.
    EXPECT_EQ(FilterSettings.ExcludePaths[5], L'\0');
    // Every call above must have given back the map's lock as often as it took it.
    EXPECT_EQ(DeviceNameMap.LockDepth, 0u);
}

// The summaries' "Include path": the path passes afterwards, and nothing else changes
// that did not stand in its way.
TEST_F(FilterSettingsTest, IncludePathLetsThePathPass)
{
    // Already included: the lists stay as they are.
    ASSERT_EQ(SetPathLists(L"*\0", L"D:\\secret\0"), 0u);
    ASSERT_EQ(IncludePath(L"C:\\a.txt"), 0u);
    EXPECT_EQ(std::wstring(FilterSettings.IncludePaths), L"*");
    EXPECT_EQ(std::wstring(FilterSettings.ExcludePaths), L"D:\\secret");
    // Excluded: the patterns that match it go, the others stay.
    ASSERT_EQ(SetPathLists(L"*\0", L"*.tmp\0D:\\*\0C:\\a\\*\0"), 0u);
    ASSERT_EQ(IncludePath(L"C:\\a\\b.tmp"), 0u);
    EXPECT_TRUE(PassesPath(L"C:\\a\\b.tmp"));
    EXPECT_TRUE(PassesPath(L"C:\\c.tmp"));   // a dropped pattern excluded it too
    EXPECT_FALSE(PassesPath(L"D:\\y"));     // a kept one still does
    EXPECT_EQ(std::wstring(FilterSettings.ExcludePaths), L"D:\\*");
    EXPECT_EQ(std::wstring(FilterSettings.IncludePaths), L"*");
    // Not included: it joins the include list.
    ASSERT_EQ(SetPathLists(L"C:\\*\0", nullptr), 0u);
    ASSERT_EQ(IncludePath(L"E:\\x"), 0u);
    EXPECT_TRUE(PassesPath(L"E:\\x"));
    EXPECT_FALSE(PassesPath(L"E:\\y"));
    EXPECT_EQ(MultiStringUnits(FilterSettings.IncludePaths), 5u + 5u + 1u);  // "C:\\*", "E:\\x" and the end
    EXPECT_EQ(IncludePath(L""), 0u);
    EXPECT_EQ(DeviceNameMap.LockDepth, 0u);
}

TEST_F(FilterSettingsTest, DefaultsListNoActiveFilter)
{
    EXPECT_TRUE(ActiveStrings().empty());
    // Codes the filter dialog does not offer do not count.
    FilterSettings.IrpFilter2 = ~(1u | 0x1F00u);
    // 0x1F00 covers bits 8 to 12, so together with bit 0 six codes are switched off without being
    // reported.
    EXPECT_TRUE(ActiveStrings().empty());
}

TEST_F(FilterSettingsTest, ListsEveryActiveFilterInOrder)
{
    FilterSettings.CaptureEvents = 0;
    FilterSettings.IncludeFastIo = 0;
    FilterSettings.IncludeIrps = 0;
    FilterSettings.IncludeKtm = 0;
    FilterSettings.IrpFilter1 = ~(1u << 28);
    FilterSettings.LogNewProcesses = 0;
    ASSERT_EQ(SetPathLists(L"C:\\*\0", L"*.tmp\0"), 0u);
    FilterSettings.StatusFilter = ~0x10u;
    // Nine settings have left their defaults, so nine strings are due. Their order is fixed but
    // not numeric: 164 comes first.
    EXPECT_EQ(ActiveStrings(), (std::vector<uint32_t>{164, 161, 162, 163, 156, 157, 158, 159, 160}));

    // Transactions exist from Vista on only.
    OsVersion = 0x0502;
    // 5.2 lies below Vista's 6.0, so 163 drops out although IncludeKtm is still 0, and the others
    // keep their order.
    EXPECT_EQ(ActiveStrings(), (std::vector<uint32_t>{164, 161, 162, 156, 157, 158, 159, 160}));
}

// Transaction requests exist from Windows Vista (0x0600) on: their switch counts as an
// active filter there and not on the last version before it.
TEST_F(FilterSettingsTest, TheTransactionSwitchCountsFromVistaOn)
{
    struct TCase {
        uint32_t Version;
        bool Listed;
    } cases[] = {
        {0x0502, false}, {0x05FF, false}, {0x0600, true}, {0x0601, true}, {0x0A00, true},
    };
    FilterSettings.IncludeKtm = 0;
    for (const TCase& c : cases) {
        OsVersion = c.Version;
        EXPECT_EQ(ActiveStrings(), c.Listed ? std::vector<uint32_t>{163} : std::vector<uint32_t>{}) << std::hex
                                                                                                   << c.Version;
    }
    // With the switch on, no version lists it.
    FilterSettings.IncludeKtm = 1;
    OsVersion = 0x0600;
    EXPECT_TRUE(ActiveStrings().empty());
}

TEST_F(FilterSettingsTest, EachMaskReportsMissingRequests)
{
    // The three masks share string 156. Restoring the defaults in each round leaves one mask
    // incomplete at a time, so each is shown to raise it alone.
    uint32_t* masks[] = {&FilterSettings.FastIoFilter, &FilterSettings.IrpFilter1, &FilterSettings.IrpFilter2};
    uint32_t missing[] = {1u << 21, 1u << 28, 1u << 13};
    for (int i = 0; i < 3; ++i) {
        SetDefaultFilters();
        *masks[i] = ~missing[i];
        EXPECT_EQ(ActiveStrings(), std::vector<uint32_t>{156}) << i;
    }
    SetDefaultFilters();
    ASSERT_EQ(SetPathLists(nullptr, nullptr), 0u);
    // Having no include list counts as an active filter, because it stops every path.
    EXPECT_EQ(ActiveStrings(), std::vector<uint32_t>{158});
}

TEST_F(FilterSettingsTest, ResetRestoresEveryDefaultAndMarksTheProcessListChanged)
{
    LogList.TakeProcessListChanged();  // from a clear flag
    ProcessList.Create();

    FilterSettings.FastIoFilter = 0;
    FilterSettings.IrpFilter1 = 0;
    FilterSettings.IrpFilter2 = 0;
    FilterSettings.StatusFilter = 0;
    FilterSettings.IncludeIrps = 0;
    FilterSettings.IncludeFastIo = 0;
    FilterSettings.IncludeKtm = 0;
    FilterSettings.LogNewProcesses = 0;
    ASSERT_EQ(SetPathLists(L"C:\\only\0", L"*\0"), 0u);
    ProcessList.SetAllNotLogged(false);

    ResetAllFilters();
    EXPECT_EQ(FilterSettings.FastIoFilter, 0xFFFFFFFFu);
    EXPECT_EQ(FilterSettings.IrpFilter1, 0xFFFFFFFFu);
    EXPECT_EQ(FilterSettings.IrpFilter2, 0xFFFFFFFFu);
    EXPECT_EQ(FilterSettings.StatusFilter, 0xFFFFFFFFu);
    EXPECT_EQ(FilterSettings.IncludeIrps, 1u);
    EXPECT_EQ(FilterSettings.IncludeFastIo, 1u);
    EXPECT_EQ(FilterSettings.IncludeKtm, 1u);
    EXPECT_EQ(FilterSettings.LogNewProcesses, 1u);
    EXPECT_FALSE(ListActiveFilters(*std::make_unique<TActiveFilterList>(), OsVersion));
    EXPECT_STREQ(FilterSettings.IncludePaths, L"*");
    EXPECT_EQ(FilterSettings.ExcludePaths, nullptr);
    EXPECT_TRUE(ProcessList.IsLogged(GetCurrentProcessId()));
    // Taking the flag clears it, as was done at the start, so it must have been set again since
    // then.
    EXPECT_TRUE(LogList.TakeProcessListChanged());
    ProcessList.Destroy();
}

}  // namespace
