// The minifilters dialog over the stand-in filter manager and its FltLib.dll: the
// volume it offers, and the minifilter's instance once one is attached there.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "capture/create_capture_interface.h"
#include "capture/optional_functions.h"
#include "config/startup_state.h"
#include "log/device_name_map.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "mspy_backend_suite.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/dialogs/minifilters_dialog.h"

namespace {

using TRow = std::vector<std::wstring>;

// Builds a snapshot of a list view by asking for each cell in turn: the row goes in wParam and the
// column in iSubItem. The text buffer can be passed by pointer because the list belongs to this
// process, even when the caller runs on another thread. An empty list gives an empty vector, and a
// text longer than 259 characters is cut.
std::vector<TRow> Rows(HWND dialog, int listId, int columns)
{
    HWND list = GetDlgItem(dialog, listId);
    std::vector<TRow> rows;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        TRow cells;
        for (int column = 0; column < columns; ++column) {
            // Cleared for each cell, so that a column the list leaves unset reads as an empty
            // string and not as the cell before it.
            wchar_t text[260] = L"";
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = 260;
            SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
            cells.push_back(text);
        }
        rows.push_back(cells);
    }
    return rows;
}

std::wstring ColumnTitle(HWND dialog, int listId, int column)
{
    wchar_t text[64] = L"";
    LVCOLUMNW info{};
    // Without LVCF_TEXT the control ignores pszText and the title stays empty.
    info.mask = LVCF_TEXT;
    info.pszText = text;
    info.cchTextMax = 64;
    SendDlgItemMessageW(dialog, listId, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
    return text;
}

// Filled by the worker thread and read after it has been joined, so no lock is needed. If the
// dialog never appears the lists stay empty and the size checks in the tests fail.
struct TSeen {
    std::vector<TRow> Volumes;
    std::vector<TRow> Instances;
    std::wstring Titles;
};

// Opens the dialog, selects the first volume as a user would and reads both lists.
TSeen ShowAndSelectFirstVolume()
{
    TSeen seen;
    // Taken before the worker starts: the dialog belongs to the thread that calls ShowMinifilters,
    // and the worker looks for it by this id.
    DWORD thread = GetCurrentThreadId();
    std::thread driver([&] {
        HWND dialog = WaitForThreadDialog(thread, L"Minifilters", WaitLimitMs);
        if (!dialog)
            return;
        seen.Volumes = Rows(dialog, IDC_FILTER_VOLUMES, 1);
        LVITEMW select{};
        select.state = LVIS_SELECTED | LVIS_FOCUSED;
        select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // SendMessage returns after the list has told the dialog about the new selection, so the
        // instance list can be read in the next step without waiting.
        SendDlgItemMessageW(dialog, IDC_FILTER_VOLUMES, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
        seen.Instances = Rows(dialog, IDC_FILTER_INSTANCES, 3);
        seen.Titles = ColumnTitle(dialog, IDC_FILTER_VOLUMES, 0) + L"|" + ColumnTitle(dialog, IDC_FILTER_INSTANCES, 0) +
                      L"|" + ColumnTitle(dialog, IDC_FILTER_INSTANCES, 1) + L"|" +
                      ColumnTitle(dialog, IDC_FILTER_INSTANCES, 2);
        // Must come last: closing the dialog destroys both lists and lets ShowMinifilters return.
        ClickButton(dialog, IDOK);
    });
    // Blocks this thread until the worker has closed the dialog. The join has to precede the
    // return because the worker writes into the local `seen`.
    ShowMinifilters(nullptr);
    driver.join();
    return seen;
}

class MinifiltersDialog : public TMSpyBackEndSuite {};

TEST_F(MinifiltersDialog, ListsTheVolumeAndTheInstanceAttachedToIt)
{
    ASSERT_NE(AvailableDrivers & AvailableMinifilter, 0u);
    // Nothing attached yet: the volume has no instance.
    TSeen seen = ShowAndSelectFirstVolume();
    ASSERT_EQ(seen.Volumes.size(), 1u);
    EXPECT_EQ(seen.Volumes[0][0], FLTSI_VOLUME_NAME);
    // A volume without instances still gives one row, the placeholder, so a count of 0 would be
    // wrong here.
    ASSERT_EQ(seen.Instances.size(), 1u);
    EXPECT_EQ(seen.Instances[0], (TRow{L"<none>", L"", L""}));
    EXPECT_EQ(seen.Titles, L"Volume|Instance name|Filter name|Altitude");

    ASSERT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, true), 0u);
    seen = ShowAndSelectFirstVolume();
    // Detached before the assertions that may end the test, so that a failure leaves no instance
    // for the next one.
    EXPECT_EQ(Capture->AttachByName(L"", FLTSI_VOLUME_NAME, false), 0u);
    ASSERT_EQ(seen.Instances.size(), 1u);
    ASSERT_EQ(seen.Instances[0].size(), 3u);
    EXPECT_FALSE(seen.Instances[0][0].empty());
    EXPECT_NE(seen.Instances[0][0], L"<none>");
    EXPECT_EQ(seen.Instances[0][1], L"MSpy");
    // The stand-in places every instance at the top instance's altitude.
    EXPECT_EQ(seen.Instances[0][2], L"385000");
}

TEST_F(MinifiltersDialog, WithoutTheFilterManagerOnlyAnErrorBoxAppears)
{
    uint32_t available = AvailableDrivers;
    // This global is shared with the rest of the suite, hence the saved value that is put back
    // after the join.
    AvailableDrivers = AvailableLegacy;
    DWORD thread = GetCurrentThreadId();
    std::wstring text;
    // Set by this thread while the worker polls it, so it has to be atomic.
    std::atomic<bool> returned{false};
    bool dialogSeen = false;
    std::thread driver([&] {
        HWND box = WaitForThreadDialog(thread, L"Error", WaitLimitMs);
        if (!box)
            return;
        text = MessageBoxText(box);
        ClickButton(box, IDOK);
        // Either the call returns, or a dialog opens after the box (and is closed here).
        HWND dialog = nullptr;
        // Ends on whichever comes first, so the expected case does not sit out the whole limit.
        // The inner wait of 0 makes each look at the dialog a single try.
        WaitUntil([&] { return returned || (dialog = WaitForThreadDialog(thread, L"Minifilters", 0)) != nullptr; });
        if (dialog) {
            dialogSeen = true;
            ClickButton(dialog, IDOK);
        }
    });
    ShowMinifilters(nullptr);
    returned = true;
    driver.join();
    AvailableDrivers = available;
    EXPECT_EQ(text, L"Filter manager is not supported on this operating system.");
    EXPECT_FALSE(dialogSeen);
}

}  // namespace
