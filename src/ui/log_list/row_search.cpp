#include "ui/log_list/row_search.h"

#include <windows.h>
#include <cwchar>
#include <new>

#include "base/heap.h"
#include "base/text_buffer.h"
#include "config/log_columns.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/row_text.h"

namespace {

// The fold table: every unit's upper-case form, made with one call of the system.
wchar_t* FoldTable;
INIT_ONCE FoldOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK MakeFoldTable(PINIT_ONCE, PVOID, PVOID*)
{
    auto* table = static_cast<wchar_t*>(HeapAllocZero(0x10000 * sizeof(wchar_t)));
    if (!table)
        return TRUE;  // folded one unit at a time then
    for (uint32_t c = 0; c < 0x10000; ++c)
        table[c] = static_cast<wchar_t>(c);
    // Surrogates are not characters alone: they stay as they are.
    CharUpperBuffW(table, 0xD800);
    CharUpperBuffW(table + 0xE000, 0x2000);
    FoldTable = table;
    return TRUE;
}

const wchar_t* Fold()
{
    InitOnceExecuteOnce(&FoldOnce, MakeFoldTable, nullptr, nullptr);
    return FoldTable;
}

wchar_t FoldSlowly(wchar_t c)
{
    return static_cast<wchar_t>(
        reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
}

// Columns whose cells hold only decimal or hexadecimal digits, and a time's ':' and '.'.
constexpr uint32_t NumericColumns = (1u << ColumnNumber) | (1u << ColumnTimeSent) | (1u << ColumnDuration) |
                                    (1u << ColumnThreadId) | (1u << ColumnDeviceObject) | (1u << ColumnIrp) |
                                    (1u << ColumnIrpFlags) | (1u << ColumnTopLevelIrp) | (1u << ColumnFileObject) |
                                    (1u << ColumnFsContext) | (1u << ColumnFsContext2) |
                                    (1u << ColumnFileObjectFlags) | (1u << ColumnSop);

bool CouldBeNumeric(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || c == L':' || c == L'.';
}

// The searched text made ready: folded, and what it tells about the cells.
struct TNeedle {
    wchar_t* Text;
    size_t Length;
    const wchar_t* Table;  // null: compare as is
    bool Spans;            // holds a space: may run over the cells' separator
    uint32_t Columns;      // the visible columns worth making
};

bool Contains(const wchar_t* text, size_t length, const TNeedle& needle)
{
    if (needle.Length > length)
        return false;
    const wchar_t* needleText = needle.Text;
    wchar_t first = needleText[0];
    size_t last = length - needle.Length;
    if (!needle.Table) {
        for (size_t at = 0; at <= last; ++at)
            if (text[at] == first && wmemcmp(text + at + 1, needleText + 1, needle.Length - 1) == 0)
                return true;
        return false;
    }
    const wchar_t* fold = needle.Table;
    for (size_t at = 0; at <= last; ++at) {
        if (fold[static_cast<uint16_t>(text[at])] != first)
            continue;
        size_t i = 1;
        while (i < needle.Length && fold[static_cast<uint16_t>(text[at + i])] == needleText[i])
            ++i;
        if (i == needle.Length)
            return true;
    }
    return false;
}

// What one thread needs for a row: the cells' description and a row buffer.
struct TSearchWork {
    TEntryDescription Described;
    wchar_t Scratch[CellScratchUnits];
    TTextBuffer Row;
};

// Whether the row's visible text contains the needle.
bool RowContains(const TLogEntry& entry, const TNeedle& needle, uint32_t mask, TSearchWork& work)
{
    if (!needle.Spans) {
        // Without a space the text cannot run over two cells: each cell is searched
        // as it is made, and the columns that cannot hold it are not made at all.
        for (const TColumnInfo& column : LogColumns) {
            if (!(needle.Columns & column.Bit))
                continue;
            size_t units = 0;
            const wchar_t* text = LogCellText(entry, column.Index, work.Described, work.Scratch, &units);
            if (Contains(text, units, needle))
                return true;
        }
        return false;
    }
    work.Row.Reset();
    AppendRowText(entry, mask, L" ", work.Row, work.Described);
    return Contains(work.Row.Get(), work.Row.Size(), needle);
}

struct TSearchShared {
    const TLogRows* Rows;
    const TNeedle* Needle;
    uint32_t Mask;
    bool NotContaining;
    size_t From;
    size_t End;
    size_t ChunkRows;
    volatile LONG64 NextChunk;
    volatile LONG64 Found;  // lowest qualifying row so far; End when none
    volatile LONG Stop;
};

void LowerFound(TSearchShared& shared, size_t row)
{
    LONG64 seen = shared.Found;
    while (static_cast<LONG64>(row) < seen) {
        LONG64 before = InterlockedCompareExchange64(&shared.Found, static_cast<LONG64>(row), seen);
        if (before == seen)
            return;
        seen = before;
    }
}

// Searches the next chunk not taken yet; false when there is none left worth taking.
bool SearchNextChunk(TSearchShared& shared, TSearchWork& work)
{
    if (shared.Stop)
        return false;
    size_t chunk = static_cast<size_t>(InterlockedIncrement64(&shared.NextChunk) - 1);
    size_t first = shared.From + chunk * shared.ChunkRows;
    // Chunks are taken in order: once one starts behind a found row, so do all later.
    if (first >= shared.End || first >= static_cast<size_t>(shared.Found))
        return false;
    size_t end = first + shared.ChunkRows < shared.End ? first + shared.ChunkRows : shared.End;
    for (size_t row = first; row < end; ++row) {
        if ((row & 1023) == 0 && (shared.Stop || row >= static_cast<size_t>(shared.Found)))
            return false;
        if (RowContains(*shared.Rows->At(row), *shared.Needle, shared.Mask, work) != shared.NotContaining) {
            LowerFound(shared, row);
            break;
        }
    }
    return true;
}

TSearchWork* NewWork()
{
    void* block = HeapAllocZero(sizeof(TSearchWork));
    return block ? new (block) TSearchWork : nullptr;
}

void DeleteWork(TSearchWork* work)
{
    if (!work)
        return;
    work->~TSearchWork();
    HeapRelease(work);
}

struct TWorker {
    TSearchShared* Shared;
    TSearchWork* Work;
};

DWORD WINAPI SearchThread(void* parameter)
{
    auto* worker = static_cast<TWorker*>(parameter);
    while (SearchNextChunk(*worker->Shared, *worker->Work)) {
    }
    return 0;
}

unsigned ChooseWorkers(size_t rows)
{
    if (rows < ParallelSearchRows)
        return 1;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    unsigned processors = system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
    return processors > 8 ? 8 : processors;
}

constexpr unsigned MaxWorkers = 16;

}  // namespace

wchar_t SearchFold(wchar_t c)
{
    const wchar_t* table = Fold();
    return table ? table[static_cast<uint16_t>(c)] : FoldSlowly(c);
}

size_t SearchRows(const TLogRows& rows, size_t from, const TRowSearch& search, unsigned workers, size_t chunkRows)
{
    size_t count = rows.Count();
    size_t length = wcslen(search.Text);
    if (length == 0 || from >= count || !AnyVisibleColumn(search.Mask))
        return RowSearchNone;
    TNeedle needle{};
    needle.Table = search.CaseSensitive ? nullptr : Fold();
    if (!search.CaseSensitive && !needle.Table)
        return RowSearchNone;
    needle.Text = static_cast<wchar_t*>(HeapAllocZero((length + 1) * sizeof(wchar_t)));
    if (!needle.Text)
        return RowSearchNone;
    needle.Length = length;
    bool numeric = true;
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = needle.Table ? needle.Table[static_cast<uint16_t>(search.Text[i])] : search.Text[i];
        needle.Text[i] = c;
        needle.Spans |= c == L' ';
        numeric &= CouldBeNumeric(c);
    }
    needle.Columns = search.Mask;
    if (!numeric) {
        for (const TColumnInfo& column : LogColumns)
            if (NumericColumns & (1u << column.Index))
                needle.Columns &= ~column.Bit;
    }

    TSearchShared shared{};
    shared.Rows = &rows;
    shared.Needle = &needle;
    shared.Mask = search.Mask;
    shared.NotContaining = search.NotContaining;
    shared.From = from;
    shared.End = count;
    shared.ChunkRows = chunkRows ? chunkRows : 8192;
    shared.Found = static_cast<LONG64>(count);
    if (workers == 0)
        workers = ChooseWorkers(count - from);
    if (workers > MaxWorkers)
        workers = MaxWorkers;

    TWorker pool[MaxWorkers] = {};
    HANDLE threads[MaxWorkers] = {};
    unsigned started = 0;
    for (unsigned i = 0; i < workers; ++i) {
        pool[i].Shared = &shared;
        pool[i].Work = NewWork();
        if (!pool[i].Work)
            break;
        if (workers > 1) {
            threads[started] = CreateThread(nullptr, 256 * 1024, SearchThread, &pool[i],
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            if (!threads[started])
                break;
        }
        ++started;
    }
    bool cancelled = false;
    if (workers <= 1 || started == 0) {
        // One thread: this one, which asks Cancel between chunks.
        TSearchWork* work = pool[0].Work ? pool[0].Work : NewWork();
        pool[0].Work = work;
        while (work && SearchNextChunk(shared, *work)) {
            if (search.Cancel && search.Cancel(search.CancelContext)) {
                cancelled = true;
                break;
            }
        }
    } else {
        while (WaitForMultipleObjects(started, threads, TRUE, 30) == WAIT_TIMEOUT) {
            if (search.Cancel && search.Cancel(search.CancelContext)) {
                cancelled = true;
                shared.Stop = 1;
            }
        }
        for (unsigned i = 0; i < started; ++i)
            CloseHandle(threads[i]);
    }
    for (TWorker& worker : pool)
        DeleteWork(worker.Work);
    HeapRelease(needle.Text);
    if (cancelled)
        return RowSearchCancelled;
    size_t found = static_cast<size_t>(shared.Found);
    return found < count ? found : RowSearchNone;
}
