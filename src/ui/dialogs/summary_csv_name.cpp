/*
 * Asks for the name of a CSV file with the system's save dialog, whose title and file filter come
 * from string resources.
 */
#include "ui/dialogs/summary_csv_name.h"

#include <commdlg.h>

#include "res/resource.h"
#include "base/resource_string.h"

bool AskSummaryCsvName(HWND owner, wchar_t (&name)[MAX_PATH])
{
    name[0] = L'\0';
    // The filter's texts are one resource string, its parts split at '|'.
    wchar_t filter[256];
    CopyResourceText(IDS_SUMMARY_CSV_FILTER, filter, 254);
    // Windows wants zero-ended pairs closed by an empty string: "CSV|*.csv|" becomes two strings,
    // and its last '|' with the terminator closes the list.
    for (wchar_t* at = filter; *at; ++at)
        if (*at == L'|')
            *at = L'\0';
    wchar_t title[128];
    CopyResourceText(IDS_SUMMARY_SAVE_TITLE, title, 127);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = L"csv";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING;
    return GetSaveFileNameW(&dialog) != 0;
}
