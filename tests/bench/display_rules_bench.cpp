// Display rules over a large log: ten rules (include and exclude, on texts, numbers,
// the time and the process name) applied to 1,000,000 rows as "OK" in the rules
// dialog applies them, beside the floor of one look at every row measured in the
// same run; the cost of judging one new row as the drain does; and of finding one
// row's highlight colour as the painting does.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "config/display_rules.h"
#include "config/rule_text.h"
#include "log/log_rows.h"
#include "log/process_list.h"
#include "ui/log_list/log_display_rules.h"

namespace {

constexpr size_t RowCount = 1000000;

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

std::wstring MakePath(unsigned n)
{
    const wchar_t* folders[] = {L"C:\\Windows\\System32", L"C:\\Users\\dev\\AppData\\Local\\Temp",
                                L"C:\\Program Files\\Common Files\\System", L"D:\\src\\kernel\\legacy",
                                L"C:\\ProgramData\\Cache"};
    const wchar_t* files[] = {L"\\ntdll.dll", L"\\kernel32.dll", L"\\~DF3A1B.tmp", L"\\report.docx",
                              L"\\main.cpp", L"\\desktop.ini", L"\\index.dat"};
    return std::wstring(folders[n % 5]) + files[(n / 5) % 7];
}

bool LookAtRow(const TLogEntry& entry, void* context)
{
    // One look at every row: a field and the path's first character, as any rule reads.
    *static_cast<uint64_t*>(context) += entry.Duration + entry.Path[0];
    return true;
}

}  // namespace

int wmain()
{
    ProcessList.Create();
    const wchar_t* names[] = {L"explorer.exe", L"svchost.exe", L"devenv.exe", L"MsMpEng.exe", L"notepad.exe"};
    for (unsigned index = 0; index < 5; ++index)
        ProcessList.Add(100 + 4 * index, names[index], true);

    // The rows: a realistic mix of paths, statuses, requests, durations and processes.
    TLogRows rows;
    TLogEntryBatch batch;
    std::vector<std::wstring> paths;
    for (unsigned n = 0; n < 35; ++n)
        paths.push_back(MakePath(n));
    rows.Reserve(RowCount);
    const uint32_t statuses[] = {0, 0, 0, 0xC0000034, 0x80000005, 0xC0000022};
    const uint32_t majors[] = {0, 3, 4, 5, 18, 2, 12};
    for (size_t n = 0; n < RowCount; ++n) {
        const std::wstring& path = paths[n % paths.size()];
        TLogEntry* entry = batch.Create(nullptr, 0, path.c_str(), path.size());
        entry->Number = static_cast<uint32_t>(n + 1);
        entry->Sequence = static_cast<uint32_t>(n);
        entry->Kind = 1;
        entry->MajorFunction = majors[n % 7];
        entry->Status = statuses[n % 6];
        entry->Duration = static_cast<uint32_t>(n % 211);
        entry->ProcessId = 100 + 4 * (n % 5);
        entry->ThreadId = 7000 + n % 13;
        // Local times through one day.
        uint64_t time = 133500000000000000ull + (n * 864000000000ull / RowCount);
        entry->TimeSent.dwLowDateTime = static_cast<DWORD>(time);
        entry->TimeSent.dwHighDateTime = static_cast<DWORD>(time >> 32);
        rows.Place(entry, false);
    }

    // Ten rules that hide rows: the excludes are looked at for every row, the includes
    // until one matches.
    const wchar_t* rules[] = {
        L"on,exclude,#000000,Path,ends,.tmp",
        L"on,exclude,#000000,Status,is,STATUS_BUFFER_OVERFLOW",
        L"on,exclude,#000000,Process,is,svchost.exe",
        L"on,exclude,#000000,Path,contains,\\ProgramData\\",
        L"on,include,#000000,Duration,more,180",
        L"on,include,#000000,Request,begins,IRP_MJ_WRITE",
        L"on,include,#000000,TimeSent,less,03:00",
        L"on,include,#000000,Path,ends,.dll",
        L"on,include,#000000,Status,isnot,STATUS_SUCCESS",
        L"on,include,#000000,Sequence,less,1000",
    };
    DisplayRules = {};
    for (const wchar_t* text : rules)
        if (!ParseRuleText(text, DisplayRules.Rules[DisplayRules.Count++])) {
            fwprintf(stderr, L"rule refused: %ls\n", text);
            return 1;
        }

    // The floor and the rules, twice each, the second run counted.
    double floor = 0, applied = 0;
    uint64_t looked = 0;
    for (int pass = 0; pass < 2; ++pass) {
        LARGE_INTEGER start = Now();
        rows.ShowOnly(LookAtRow, &looked);
        LARGE_INTEGER end = Now();
        floor = Seconds(start, end);
        rows.ShowAll();
        start = Now();
        ShowRowsByDisplayRules(rows);
        end = Now();
        applied = Seconds(start, end);
    }
    size_t shown = rows.Count();
    rows.ShowAll();

    // One new row judged as the drain does, and one row's colour as the painting finds it.
    constexpr size_t Sample = 200000;
    LARGE_INTEGER start = Now();
    size_t kept = 0;
    for (size_t n = 0; n < Sample; ++n)
        kept += DisplayRulesShow(*rows.At(n * (RowCount / Sample)));
    double judged = Seconds(start, Now());
    TDisplayRules highlights = {};
    for (uint32_t index = 0; index < DisplayRules.Count; ++index) {
        highlights.Rules[index] = DisplayRules.Rules[index];
        highlights.Rules[index].Action = RuleHighlight;
    }
    highlights.Count = DisplayRules.Count;
    TDisplayRules saved = DisplayRules;
    DisplayRules = highlights;
    start = Now();
    size_t coloured = 0;
    for (size_t n = 0; n < Sample; ++n) {
        COLORREF colour;
        coloured += DisplayRulesColour(*rows.At(n * (RowCount / Sample)), &colour);
    }
    double painted = Seconds(start, Now());
    DisplayRules = saved;

    wprintf(L"rows                                  %zu\n", RowCount);
    wprintf(L"floor: one look at every row          %8.3f s  (%6.1f ns a row)  [%llu]\n", floor,
            floor * 1e9 / RowCount, static_cast<unsigned long long>(looked % 10));
    wprintf(L"ten rules applied to every row        %8.3f s  (%6.1f ns a row)  %.1f x the floor, %zu rows shown\n",
            applied, applied * 1e9 / RowCount, applied / floor, shown);
    wprintf(L"a new row judged (drain)              %8.1f ns  (%zu of %zu shown)\n", judged * 1e9 / Sample, kept,
            Sample);
    wprintf(L"a row's colour, ten highlight rules   %8.1f ns  (%zu of %zu coloured)\n", painted * 1e9 / Sample,
            coloured, Sample);
    ProcessList.Destroy();
    return 0;
}
