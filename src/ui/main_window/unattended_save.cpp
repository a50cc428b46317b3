#include "ui/main_window/unattended_save.h"

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "config/settings.h"
#include "config/unattended.h"
#include "log/log_list.h"
#include "res/resource.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/discard_question.h"
#include "ui/toolkit/message_box.h"

namespace {

// A log saved but not whole (records dropped, entries left waiting by a full log) is
// not a success: the run ends with ERROR_NOT_ENOUGH_MEMORY and says what is missing.
void ReportLostRows(TMainWindowData* data)
{
    TLogRows* rows = LogRowsOf(data->ListView);
    unsigned long long saved = rows ? rows->Count() : 0;
    unsigned long long dropped = LogList.Dropped();
    unsigned long long waiting = LogList.Waiting();
    if (!data->LogFull && dropped == 0 && waiting == 0)
        return;
    Unattended.SaveResult = ERROR_NOT_ENOUGH_MEMORY;
    ShowMessageBox(data->MainWindow, BoxError, IDS_UNATTENDED_ROWS_LOST, saved, dropped, waiting);
}

}  // namespace

void SaveUnattendedLog(TMainWindowData* data)
{
    if (!Unattended.SavePath[0] || !data->ListView)
        return;
    // Entries captured but not yet shown belong to the log too; a full log takes no more.
    DrainWaitingEntries(data);
    uint32_t mask = static_cast<uint32_t>(Settings.Columns);
    // The file's extension picks the format, as a name typed in the save dialog does.
    DWORD result = WriteLogFileIn(SaveFormatOfPath(Unattended.SavePath), data->ListView, mask, Unattended.SavePath);
    Unattended.SaveResult = result;
    if (result == 0) {
        ReportLostRows(data);
        return;
    }
    wchar_t* errorText = GetErrorText(result);
    wchar_t problem[MAX_PATH + 512];
    wchar_t pattern[256];
    CopyResourceText(IDS_UNATTENDED_SAVE_FAILED, pattern, 256);
    int used = FormatText(problem, MAX_PATH + 512, pattern, Unattended.SavePath, static_cast<unsigned>(result));
    if (used >= 0 && errorText)
        FormatText(problem + used, MAX_PATH + 512 - static_cast<size_t>(used), L"\n%s", errorText);
    HeapRelease(errorText);
    ShowMessageBox(data->MainWindow, BoxError, BoxText(problem));
}
