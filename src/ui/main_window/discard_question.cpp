#include "ui/main_window/discard_question.h"

#include "config/settings.h"
#include "config/startup_state.h"
#include "config/unattended.h"
#include "log/log_list.h"
#include "log/log_rows.h"
#include "res/resource.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/main_window.h"
#include "ui/toolkit/message_box.h"

uint64_t UnsavedRowCount(TMainWindowData* data)
{
    TLogRows* rows = data ? LogRowsOf(data->ListView) : nullptr;
    uint64_t waiting = LogList.Waiting();
    if (!data || (!data->RowsUnsaved && waiting == 0))
        return 0;
    return (rows ? rows->TotalCount() : 0) + waiting;
}

void DrainWaitingEntries(TMainWindowData* data)
{
    // Each tick moves what its time budget allows; a reader that keeps adding cannot
    // hold the drain longer than the entries that waited at its start need.
    uint64_t waited = LogList.Waiting();
    TLogRows* rows = LogRowsOf(data->ListView);
    if (!rows)
        return;
    uint64_t target = rows->TotalCount() + waited;
    while (LogList.HasWaiting() && rows->TotalCount() < target && !data->LogFull) {
        size_t before = rows->TotalCount();
        FillLogListView(data);
        if (rows->TotalCount() == before)
            break;
    }
}

void NoteLogSaved(TMainWindowData* data)
{
    TLogRows* rows = data ? LogRowsOf(data->ListView) : nullptr;
    if (rows && !rows->IsFiltered())
        data->RowsUnsaved = false;
}

bool MayDiscardRows(HWND window)
{
    TMainWindowData* data = GetMainWindowData(window);
    if (!data)
        return false;
    // Nobody to ask: an unattended run (which saves at its close when told to) and a
    // service go on as they always did.
    if (!Settings.AskBeforeDiscarding || IsUnattended() || RunningAsService)
        return true;
    uint64_t count = UnsavedRowCount(data);
    if (count == 0)
        return true;
    int answer = ShowMessageBox(window, BoxConfirmation, IDS_SAVE_ROWS_FIRST, static_cast<unsigned long long>(count));
    data = GetMainWindowData(window);
    if (!data || answer == IDCANCEL)
        return false;
    if (answer != IDYES)
        return true;
    // What waits in the queue belongs to the log the user wants kept, and so do the
    // rows a view filter hides: all of them are saved.
    DrainWaitingEntries(data);
    TLogRows* rows = LogRowsOf(data->ListView);
    if (rows && rows->IsFiltered()) {
        ShowAllLogRows(data->ListView);
        RefreshMainTitle(window);
    }
    bool saved = SaveLogToFile(window, data->ListView, static_cast<uint32_t>(Settings.Columns));
    data = GetMainWindowData(window);
    if (!data || !saved)
        return false;
    NoteLogSaved(data);
    return true;
}
