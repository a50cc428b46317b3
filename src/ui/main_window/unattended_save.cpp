#include "ui/main_window/unattended_save.h"

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "config/settings.h"
#include "config/unattended.h"
#include "log/log_list.h"
#include "res/resource.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/save_log.h"
#include "ui/toolkit/message_box.h"

void SaveUnattendedLog(TMainWindowData* data)
{
    if (!Unattended.SavePath[0] || !data->ListView)
        return;
    // Entries captured but not yet shown belong to the log too. (The reader has been
    // told to stop, so the queue only shrinks; the bound is a guard, not a rule.)
    for (int turn = 0; turn < 1000000 && LogList.HasWaiting(); ++turn)
        FillLogListView(data);
    uint32_t mask = static_cast<uint32_t>(Settings.Columns);
    // The file's extension picks the format, as a name typed in the save dialog does.
    DWORD result = WriteLogFileIn(SaveFormatOfPath(Unattended.SavePath), data->ListView, mask, Unattended.SavePath);
    Unattended.SaveResult = result;
    if (result == 0)
        return;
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
