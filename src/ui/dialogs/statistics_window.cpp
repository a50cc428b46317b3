/*
 * Shows the capture driver's counters in a modeless dialog and reads them again on a one-second
 * timer while the driver offers statistics. CreateStatisticsWindow allocates the window's state
 * and hands it to the dialog, OnInit stores it and chooses between live counters and a "not
 * supported" view, and WM_DESTROY frees it. Refresh is the one path from the driver to the fields,
 * used at the start, by the timer and after a reset. Closing does not destroy the window: it posts
 * a command to the main window.
 */
#include "ui/dialogs/statistics_window.h"

#include <new>

#include "base/heap.h"
#include "base/text_format.h"
#include "config/settings.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/window_fader.h"

namespace {

// The field of each counter of a statistics block, in the block's order; the hit
// ratio (1053) comes from the third and the fourth.
constexpr int CounterFields[13] = {
    IDC_STAT_IRP_REQUESTS,         IDC_STAT_FAST_IO_REQUESTS,     IDC_STAT_NAME_LOOKUPS,
    IDC_STAT_NAME_HITS,            IDC_STAT_NAMES_CREATED,        IDC_STAT_TEMPORARY_NAMES,
    IDC_STAT_DUPLICATE_NAMES,      IDC_STAT_CONTEXT_CALLBACK_FREES, IDC_STAT_NONDEFERRED_FREES,
    IDC_STAT_DEFERRED_FREES,       IDC_STAT_DELETE_ALL_CONTEXTS,  IDC_STAT_CONTEXTS_NOT_SUPPORTED,
    IDC_STAT_CONTEXTS_NOT_FOUND,
};
// Positions in both Counters and CounterFields; if the order of the block changes, these two must
// change with it.
constexpr int LookupsCounter = 2;
constexpr int HitsCounter = 3;

// Lives in a zeroed heap block and is built by placement new, so it ends with an explicit
// destructor call followed by HeapRelease. Timer stays 0 when the driver has no statistics.
struct TStatisticsWindow {
    HWND MainWindow;
    TWindowFader Fader;
    UINT_PTR Timer;
};

// Null before WM_INITDIALOG and again after WM_DESTROY, so handlers test it.
TStatisticsWindow* StateOf(HWND window)
{
    return reinterpret_cast<TStatisticsWindow*>(GetWindowLongPtrW(window, DWLP_USER));
}

// The interface may be absent, and one that is present announces this ability in its feature bits.
bool HasStatistics()
{
    TXSpyInterface* capture = CaptureInterface;
    return capture && (capture->Features & FeatureStatistics);
}

// When there is no interface or the driver refuses, the fields keep their last numbers instead of
// showing zeros.
void Refresh(HWND window)
{
    TXSpyInterface* capture = CaptureInterface;
    TDriverStatistics statistics{};
    if (!capture || capture->GetStatistics(statistics) != 0)
        return;
    for (int i = 0; i < 13; ++i)
        SetDlgItemInt(window, CounterFields[i], statistics.Counters[i], FALSE);
    wchar_t ratio[32];
    FormatHitRatio(statistics.Counters[LookupsCounter], statistics.Counters[HitsCounter], ratio, 32);
    SetDlgItemTextW(window, IDC_STAT_HIT_RATIO, ratio);
}

// Called for each child window. The label that explains the missing support is left out, and TRUE
// keeps the enumeration going.
BOOL CALLBACK HideStatic(HWND child, LPARAM)
{
    wchar_t className[16];
    if (GetDlgCtrlID(child) != IDC_STAT_NOT_SUPPORTED && GetClassNameW(child, className, 16) &&
        lstrcmpiW(className, L"Static") == 0)
        ShowWindow(child, SW_HIDE);
    return TRUE;
}

// The state is stored first, since the calls below can send messages that come back to
// StatisticsProc and look for it there.
void OnInit(HWND window, TStatisticsWindow* state)
{
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
    SetDialogIcon(window, IDI_VANTREL);
    state->Fader.Attach(window);
    state->Fader.SetEnabled(Settings.StatisticsWindow.Fading != 0);
    if (HasStatistics()) {
        Refresh(window);
        state->Timer = SetTimer(window, StatisticsTimerId, 1000, nullptr);
        return;
    }
    // Without statistics the labels and numbers give way to one explanation, and Reset is disabled
    // because there is nothing to clear.
    EnumChildWindows(window, HideStatic, 0);
    ShowWindow(GetDlgItem(window, IDC_STAT_NOT_SUPPORTED), SW_SHOW);
    EnableWindow(GetDlgItem(window, IDC_STAT_RESET), FALSE);
}

INT_PTR CALLBACK StatisticsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TStatisticsWindow* state = StateOf(window);
    if (state)
        state->Fader.OnMessage(window, message, wParam);
    switch (message) {
    case WM_INITDIALOG:
        OnInit(window, reinterpret_cast<TStatisticsWindow*>(lParam));
        // The focus on Close: Space or Enter on Reset would clear the counters. Set
        // through the dialog manager, which gives it back at every activation.
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, IDOK)), TRUE);
        // FALSE tells the dialog manager not to move the focus to its own default control.
        return FALSE;
    case WM_TIMER:
        if (wParam != StatisticsTimerId)
            return FALSE;
        Refresh(window);
        return TRUE;
    case WM_COMMAND: {
        UINT id = LOWORD(wParam);
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (id == IDC_STAT_RESET) {
            TXSpyInterface* capture = CaptureInterface;
            // HasStatistics comes first, so capture is not used when it is null. A successful
            // reset shows at once instead of at the next tick.
            if (HasStatistics() && capture->ResetStatistics() == 0)
                Refresh(window);
            return TRUE;
        }
        if ((id == IDOK || id == IDCANCEL) && state) {
            // The main window hides it and keeps its menu's check mark in step.
            PostMessageW(state->MainWindow, WM_COMMAND, IDM_DRIVER_STATISTICS, 0);
            return TRUE;
        }
        return FALSE;
    }
    // Returning TRUE matters: the default handling would turn WM_CLOSE into an IDCANCEL click, and
    // the command would be posted a second time.
    case WM_CLOSE:
        if (state)
            PostMessageW(state->MainWindow, WM_COMMAND, IDM_DRIVER_STATISTICS, 0);
        return TRUE;
    // When the program becomes active, the activation goes to the main window and not to this tool
    // window.
    case WM_ACTIVATEAPP:
        if (wParam && state)
            SetForegroundWindow(state->MainWindow);
        return FALSE;
    // The fading choice is saved while the fader still exists, and the timers stop before the
    // state is freed. Clearing the slot lets messages that arrive later find null.
    case WM_DESTROY:
        if (state) {
            Settings.StatisticsWindow.Fading = state->Fader.Enabled();
            state->Fader.StopTimer();
            if (state->Timer)
                KillTimer(window, StatisticsTimerId);
            state->~TStatisticsWindow();
            HeapRelease(state);
            SetWindowLongPtrW(window, DWLP_USER, 0);
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

// With 8 lookups and 6 hits the ratio is 75.0 and the text is 75.00 padded to eight places, then a
// percent sign. The test for 0 avoids a division by zero.
void FormatHitRatio(uint32_t lookups, uint32_t hits, wchar_t* text, size_t capacity)
{
    double ratio = lookups ? static_cast<double>(hits) / static_cast<double>(lookups) * 100.0 : 0.0;
    FormatText(text, capacity, L"%8.2f%%", ratio);
}

HWND CreateStatisticsWindow(HWND mainWindow)
{
    void* block = HeapAllocZero(sizeof(TStatisticsWindow));
    if (!block)
        return nullptr;
    auto* state = new (block) TStatisticsWindow{};
    state->MainWindow = mainWindow;
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DRIVER_STATISTICS), mainWindow,
                                     StatisticsProc, reinterpret_cast<LPARAM>(state));
    // A dialog that could not be created has no WM_DESTROY to free the state, so it is freed here.
    if (!window) {
        state->~TStatisticsWindow();
        HeapRelease(state);
    }
    return window;
}
