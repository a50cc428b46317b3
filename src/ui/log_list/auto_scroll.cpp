#include "ui/log_list/auto_scroll.h"

#include <commctrl.h>

#include "config/settings.h"
#include "ui/log_list/log_view_rows.h"

void UpdateAutoScrollPause(TMainWindowData* data)
{
    HWND list = data->ListView;
    TLogRows* rows = LogRowsOf(list);
    int count = rows ? static_cast<int>(rows->Count()) : 0;
    if (!Settings.AutoScroll || count == 0) {
        data->AutoScrollPaused = false;
        data->FollowedFocus = nullptr;
        return;
    }
    int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    bool endInView = top + page >= count;
    int focused = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    const TLogEntry* focusedEntry = focused >= 0 && focused < count ? rows->At(static_cast<size_t>(focused)) : nullptr;
    bool selected = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    bool onLast = focused == count - 1;
    if (data->AutoScrollPaused) {
        if (onLast || (!selected && endInView))
            data->AutoScrollPaused = false;
    } else if (!endInView || (selected && !onLast && focusedEntry != data->FollowedFocus)) {
        // The view was at the end after the last tick: the user moved it, or moved
        // the focus to another row.
        data->AutoScrollPaused = true;
    }
    data->FollowedFocus = focusedEntry;
}

bool AutoScrollFollows(const TMainWindowData* data)
{
    return Settings.AutoScroll && !data->AutoScrollPaused;
}

void ResumeAutoScroll(TMainWindowData* data)
{
    data->AutoScrollPaused = false;
    // Where the focus stands now is where the user left it, not a move to pause for.
    TLogRows* rows = LogRowsOf(data->ListView);
    int focused = static_cast<int>(
        SendMessageW(data->ListView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    data->FollowedFocus =
        rows && focused >= 0 && static_cast<size_t>(focused) < rows->Count() ? rows->At(static_cast<size_t>(focused))
                                                                             : nullptr;
}
