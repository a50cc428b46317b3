#include "log/filter_settings.h"

#include <cstring>
#include <cwchar>

#include "base/heap.h"
#include "log/device_name_map.h"
#include "log/log_list.h"
#include "log/multi_string.h"
#include "log/prepared_patterns.h"
#include "log/process_list.h"
#include "log/wildcard.h"

// Positional, so the order must follow the struct's fields. Both lists start null, and a null
// include list matches nothing: no path passes until a list is set.
TFilterSettings FilterSettings = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 1, 1, nullptr, nullptr, 1,
};

namespace {

// String-table texts that explain the active filters.
constexpr uint32_t StringCaptureOff = 164;
constexpr uint32_t StringFastIoOff = 161;
constexpr uint32_t StringIrpsOff = 162;
constexpr uint32_t StringTransactionsOff = 163;
constexpr uint32_t StringNotAllRequests = 156;
constexpr uint32_t StringNewProcessesOff = 157;
constexpr uint32_t StringNotAllPaths = 158;
constexpr uint32_t StringPathsExcluded = 159;
constexpr uint32_t StringStatusesExcluded = 160;

// Codes the filter dialog offers: Fast I/O 1-22, IRP 0-27 plus custom codes,
// filter-manager operations -1 to -7 and -13 to -20.
constexpr uint32_t OfferedFastIoBits = 0x3FFFFF;
constexpr uint32_t OfferedIrpBits = 0x1FFFFFFF;
// Bits 1 to 7 (0xFE) and 13 to 20 (0x1FE000), since operation -n uses bit n.
constexpr uint32_t OfferedOperationBits = 0x1FE0FE;
constexpr uint32_t AllStatusBits = 0x8000001F;

// The lists as prepared by SetPathLists, guarded like the lists themselves.
TPreparedList* PreparedInclude = nullptr;
TPreparedList* PreparedExclude = nullptr;

// The list is a run of terminated strings closed by an empty one. The inner loop steps past the
// current terminator, so the next pattern, or the closing empty string, comes up for the outer
// test.
bool AnyPatternMatches(const wchar_t* list, const wchar_t* path)
{
    for (const wchar_t* pattern = list; pattern && *pattern;) {
        if (MatchWildcard(path, pattern))
            return true;
        while (*pattern++ != L'\0') {
        }
    }
    return false;
}

// One list's answer: from its prepared form while that belongs to the list in force
// (a list put in place without SetPathLists is walked as it is).
bool ListMatches(const wchar_t* list, const TPreparedList* prepared, TPathFacts& path)
{
    if (!list)
        return false;
    // Compares addresses, not text: a prepared form left from another list is ignored instead of
    // giving that list's answer.
    if (prepared && prepared->Source == list)
        return AnyPreparedMatch(prepared, path);
    return AnyPatternMatches(list, path.Text);
}

}  // namespace

namespace {

// Stands for a path's NUL in a copy the matcher reads: a code no character equals,
// which a wildcard alone matches.
constexpr wchar_t NulInPath = 0xFFFF;

}  // namespace

bool PassesPathLocked(const wchar_t* path, size_t units)
{
    if (!wmemchr(path, L'\0', units))
        return PassesPathLocked(path);
    auto* copy = static_cast<wchar_t*>(HeapAllocZero((units + 1) * sizeof(wchar_t)));
    if (!copy)
        return PassesPathLocked(path);  // the part before the NUL, as a last resort
    for (size_t i = 0; i < units; ++i)
        copy[i] = path[i] ? path[i] : NulInPath;
    bool passes = PassesPathLocked(copy);
    HeapRelease(copy);
    return passes;
}

namespace {

bool PassesMeasuredPath(TPathFacts& facts)
{
    return ListMatches(FilterSettings.IncludePaths, PreparedInclude, facts) &&
           !ListMatches(FilterSettings.ExcludePaths, PreparedExclude, facts);
}

}  // namespace

bool PassesPathLocked(const wchar_t* path)
{
    TPathFacts facts = MeasurePath(path);
    return PassesMeasuredPath(facts);
}

void SetDefaultFilters()
{
    FilterSettings.IrpFilter1 = 0xFFFFFFFF;
    FilterSettings.IrpFilter2 = 0xFFFFFFFF;
    FilterSettings.FastIoFilter = 0xFFFFFFFF;
    FilterSettings.StatusFilter = 0xFFFFFFFF;
    FilterSettings.IncludeIrps = 1;
    FilterSettings.IncludeFastIo = 1;
    FilterSettings.IncludeKtm = 1;
    FilterSettings.LogNewProcesses = 1;
    FilterSettings.CaptureEvents = 1;
    SetPathLists(L"*\0", nullptr);
}

// The kind's switch is tested before the code's bit. Code 3 reads bit 3 of IrpFilter1 and code -13
// reads bit 13 of IrpFilter2; codes 32 apart share a bit. Transactions have no mask, so their code
// is ignored.
bool PassesRequestKind(int32_t code, uint32_t kind)
{
    uint32_t included;
    switch (kind) {
    case KindIrp:
        included = FilterSettings.IncludeIrps;
        break;
    case KindFastIo:
        included = FilterSettings.IncludeFastIo;
        break;
    case KindTransaction:
        return FilterSettings.IncludeKtm != 0;
    default:
        return false;
    }
    if (!included)
        return false;
    if (code >= 0)
        return (FilterSettings.IrpFilter1 >> (static_cast<uint32_t>(code) % 32)) & 1;
    uint32_t operation = 0u - static_cast<uint32_t>(code);  // no overflow for INT32_MIN
    return (FilterSettings.IrpFilter2 >> (operation % 32)) & 1;
}

bool PassesFastIoCode(uint32_t code)
{
    if (!FilterSettings.IncludeFastIo)
        return false;
    // Codes count from 1, bits from 0: code 22 reads bit 21.
    return (FilterSettings.FastIoFilter >> ((code - 1) % 32)) & 1;
}

// Values are compared exactly, so a success code other than zero, such as 0x00000103, falls under
// StatusBitOther.
bool PassesStatus(uint32_t status)
{
    uint32_t bit;
    switch (status) {
    case 0x00000000: bit = StatusBitSuccess; break;
    case 0xC0000034: bit = StatusBitNameNotFound; break;
    case 0xC0000035: bit = StatusBitNameCollision; break;
    case 0xC0000043: bit = StatusBitSharingViolation; break;
    case 0xC0000022: bit = StatusBitAccessDenied; break;
    default: bit = StatusBitOther; break;
    }
    return (FilterSettings.StatusFilter & bit) != 0;
}

bool PassesPath(const wchar_t* path)
{
    DeviceNameMap.Lock();
    bool passes = PassesPathLocked(path);
    DeviceNameMap.Unlock();
    return passes;
}

bool TranslateAndPassesPath(wchar_t* path, size_t* units)
{
    size_t before = wcslen(path);
    DeviceNameMap.Lock();
    DeviceNameMap.TranslateLocked(path);
    bool passes;
    if (before == *units) {
        // No NUL inside (nearly every path): the measure the filter takes gives the length.
        TPathFacts facts = MeasurePath(path);
        *units = facts.Length;
        passes = PassesMeasuredPath(facts);
    } else {
        // The translation only shortens the part it rewrites: what followed that part's
        // first NUL moves up behind it.
        size_t after = wcslen(path);
        if (after < before)
            memmove(path + after, path + before, (*units - before + 1) * sizeof(wchar_t));
        *units -= before - after;
        passes = PassesPathLocked(path, *units);
    }
    DeviceNameMap.Unlock();
    return passes;
}

bool TranslateAndPassesPath(wchar_t* path)
{
    DeviceNameMap.Lock();
    // Comes before the test so that patterns written with drive letters can match. The result is
    // not needed: a path left in its native form is tested as it stands.
    DeviceNameMap.TranslateLocked(path);
    bool passes = PassesPathLocked(path);
    DeviceNameMap.Unlock();
    return passes;
}

// Everything that can fail happens before the lock is taken, so readers wait only for four pointer
// swaps and a failure leaves the old pairs in force.
DWORD SetPathLists(const wchar_t* include, const wchar_t* exclude)
{
    bool includeFailed = false;
    bool excludeFailed = false;
    // The flag tells a failed copy from an absent list, as both give null.
    wchar_t* newInclude = CopyMultiString(include, &includeFailed);
    wchar_t* newExclude = CopyMultiString(exclude, &excludeFailed);
    // Each pattern is prepared once here, not for every record.
    TPreparedList* preparedInclude = includeFailed ? nullptr : PreparePatterns(newInclude, &includeFailed);
    TPreparedList* preparedExclude = excludeFailed ? nullptr : PreparePatterns(newExclude, &excludeFailed);
    if (includeFailed || excludeFailed) {
        FreeMultiString(newInclude);
        FreeMultiString(newExclude);
        FreePreparedPatterns(preparedInclude);
        FreePreparedPatterns(preparedExclude);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    DeviceNameMap.Lock();
    wchar_t* oldInclude = FilterSettings.IncludePaths;
    wchar_t* oldExclude = FilterSettings.ExcludePaths;
    TPreparedList* oldPreparedInclude = PreparedInclude;
    TPreparedList* oldPreparedExclude = PreparedExclude;
    FilterSettings.IncludePaths = newInclude;
    FilterSettings.ExcludePaths = newExclude;
    PreparedInclude = preparedInclude;
    PreparedExclude = preparedExclude;
    DeviceNameMap.Unlock();
    // Freed after the swap: readers hold the lock while they walk a list, so none can still be
    // using the old ones once it was acquired here.
    FreeMultiString(oldInclude);
    FreeMultiString(oldExclude);
    FreePreparedPatterns(oldPreparedInclude);
    FreePreparedPatterns(oldPreparedExclude);
    return ERROR_SUCCESS;
}

void PreparePathLists()
{
    // Frees without a swap, which is sound only while no reader thread runs.
    FreePreparedPatterns(PreparedInclude);
    FreePreparedPatterns(PreparedExclude);
    // A list that cannot be prepared is matched as it is (its Source differs).
    PreparedInclude = PreparePatterns(FilterSettings.IncludePaths);
    PreparedExclude = PreparePatterns(FilterSettings.ExcludePaths);
}

// An empty path is accepted as nothing to add. Otherwise a longer copy of the list is built and
// replaces the old one only if its prepared form was made too.
DWORD AddExcludePath(const wchar_t* path)
{
    if (!path || !path[0])
        return ERROR_SUCCESS;
    // Held while joining as well, because the current list is read and another replacement could
    // free it meanwhile.
    DeviceNameMap.Lock();
    wchar_t* joined = AppendToMultiString(FilterSettings.ExcludePaths, path);
    TPreparedList* prepared = joined ? PreparePatterns(joined) : nullptr;
    wchar_t* old = nullptr;
    TPreparedList* oldPrepared = nullptr;
    if (joined && prepared) {
        old = FilterSettings.ExcludePaths;
        oldPrepared = PreparedExclude;
        FilterSettings.ExcludePaths = joined;
        PreparedExclude = prepared;
    } else {
        // On failure the new pieces take the place of the old ones for the shared release below,
        // and the null `joined` selects the error code.
        old = joined;
        oldPrepared = prepared;
        joined = nullptr;
    }
    DeviceNameMap.Unlock();
    FreeMultiString(old);
    FreePreparedPatterns(oldPrepared);
    return joined ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

void ResetAllFilters()
{
    FilterSettings.FastIoFilter = 0xFFFFFFFF;
    FilterSettings.IrpFilter1 = 0xFFFFFFFF;
    FilterSettings.IrpFilter2 = 0xFFFFFFFF;
    // The confirmation promises that every request kind and every process is logged.
    FilterSettings.IncludeIrps = 1;
    FilterSettings.IncludeFastIo = 1;
    FilterSettings.IncludeKtm = 1;
    FilterSettings.LogNewProcesses = 1;
    ProcessList.Lock(true);
    // Refreshed before the flag is set, so processes added by the refresh are covered too, all
    // under one hold of the lock.
    ProcessList.RefreshFromSystem();
    ProcessList.SetLoggingOfAll(true);
    ProcessList.Unlock();
    LogList.MarkProcessListChanged();
    SetPathLists(L"*\0", nullptr);
    FilterSettings.StatusFilter = 0xFFFFFFFF;
}

// Reasons are added in a fixed order, at most nine, which is exactly the size of Strings; another
// reason needs a larger array.
bool ListActiveFilters(TActiveFilterList& list, uint32_t osVersion)
{
    list.Count = 0;
    auto add = [&list](uint32_t string) { list.Strings[list.Count++] = string; };
    const TFilterSettings& f = FilterSettings;
    if (!f.CaptureEvents)
        add(StringCaptureOff);
    if (!f.IncludeFastIo)
        add(StringFastIoOff);
    if (!f.IncludeIrps)
        add(StringIrpsOff);
    if (osVersion >= 0x0600 && !f.IncludeKtm)
        add(StringTransactionsOff);
    // Only bits the dialog offers count: an IrpFilter1 of 0x1FFFFFFF is complete although its top
    // three bits are clear.
    if ((f.FastIoFilter & OfferedFastIoBits) != OfferedFastIoBits || (f.IrpFilter1 & OfferedIrpBits) != OfferedIrpBits ||
        (f.IrpFilter2 & OfferedOperationBits) != OfferedOperationBits)
        add(StringNotAllRequests);
    if (!f.LogNewProcesses)
        add(StringNewProcessesOff);
    // The lock covers reading the lists' first characters, since a concurrent replacement frees
    // the old text.
    DeviceNameMap.Lock();
    if (!f.IncludePaths || f.IncludePaths[0] != L'*')
        add(StringNotAllPaths);
    if (f.ExcludePaths && f.ExcludePaths[0])
        add(StringPathsExcluded);
    DeviceNameMap.Unlock();
    if ((f.StatusFilter & AllStatusBits) != AllStatusBits)
        add(StringStatusesExcluded);
    return list.Count != 0;
}

DWORD IncludePath(const wchar_t* path)
{
    if (!path || !path[0])
        return ERROR_SUCCESS;
    // The new lists are made under the lock and put in place as the filter dialog
    // puts its lists: only this thread changes them.
    DeviceNameMap.Lock();
    bool failed = false;
    wchar_t* exclude = nullptr;
    for (const wchar_t* pattern = FilterSettings.ExcludePaths; pattern && *pattern && !failed;
         pattern += wcslen(pattern) + 1) {
        if (MatchWildcard(path, pattern))
            continue;
        wchar_t* longer = AppendToMultiString(exclude, pattern);
        failed = !longer;
        FreeMultiString(exclude);
        exclude = longer;
    }
    wchar_t* include = AnyPatternMatches(FilterSettings.IncludePaths, path)
                           ? CopyMultiString(FilterSettings.IncludePaths, &failed)
                           : AppendToMultiString(FilterSettings.IncludePaths, path);
    failed = failed || !include;
    DeviceNameMap.Unlock();
    DWORD result = failed ? ERROR_NOT_ENOUGH_MEMORY : SetPathLists(include, exclude);
    FreeMultiString(include);
    FreeMultiString(exclude);
    return result;
}
