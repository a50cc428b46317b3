// The main window's record: one zero-filled heap block per main window, kept as the
// window's user data from the start of WM_CREATE to the end of WM_DESTROY.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <cstdint>

#include "capture/capture_interface.h"

// Room for the opened file's part of the title.
constexpr size_t OpenedLogTitleUnits = 384;

struct TMainWindowData {
    UINT_PTR RefreshTimer;  // 0x1501, 0 when not started
    UINT_PTR ProcessTimer;  // 0x1504, 0 when not started
    UINT_PTR BalloonTimer;  // 1 while the balloon's hide timer runs
    UINT_PTR VolumeTicker;  // non-zero while a delayed volume refresh is pending
    // Closing, StopEvent and MaxRecords: what the capture reader reads, handed to the
    // back-end's Connect as one block that lives as long as this record.
    TReaderControl Reader;
    uint32_t FillDepth;
    HWND MainWindow;
    HWND ListView;
    HWND Balloon;
    HWND StatisticsWnd;
    HWND ProcessesWnd;
    HWND FindTextWnd;
    HMENU OptionsMenu;
    HMENU VolumesMenu;
    uint32_t NextNumber;
    uint32_t TickerDeadline;
    int32_t VolumesFixedItems;
    uint32_t FindShowFirst;
    uint32_t AllowanceWarned;
    uint32_t OutOfMemoryWarned;
    uint32_t HighlightMode;
    uint64_t HighlightKey;  // process id, request key, FsContext, or a heap copy of a path
    bool LogFull;           // no room for more rows: the drain takes nothing, the title says so
    bool Connected;         // Connect succeeded: the close steps detach and disconnect
    // Rows arrived since the log was last saved whole (or opened, or cleared).
    bool RowsUnsaved;
    // The count of dropped records the title shows (LogList.Dropped() when it was built).
    uint64_t DroppedShown;
    // The user has agreed to lose the rows (a driver restart asked already): the close
    // that follows does not ask again.
    bool DiscardAgreed;
    // " - name, captured ... on ..." after a log file was opened; empty otherwise.
    wchar_t OpenedLogTitle[OpenedLogTitleUnits];
    // The opened log file's name (without its folder); empty otherwise.
    wchar_t OpenedLogName[MAX_PATH];
    HWND StatusBar;
    HWND StatusTip;  // the active filters in full, over the status bar's filter part
    // Auto scroll is on but waits while the user looks elsewhere in the log.
    bool AutoScrollPaused;
    const TLogEntry* FollowedFocus;  // the focused row's entry at the last tick (compared only)
    // The summary windows of the Tools menu, made when first asked for.
    HWND FileSummaryWnd;
    HWND ProcessSummaryWnd;
    HWND CountByValueWnd;
    HWND ActivityWnd;
    // The toolbar under the menu and its images (normal and greyed), which it does not own.
    HWND Toolbar;
    HIMAGELIST ToolbarImages;
    HIMAGELIST ToolbarGreyImages;
};

// The record of a main window (null for any other window or after its destruction).
TMainWindowData* GetMainWindowData(HWND window);

// Timer numbers.
constexpr UINT_PTR RefreshTimerId = 0x1501;
constexpr UINT_PTR ListToolTipTimerId = 0x1502;
constexpr UINT_PTR ProcessTimerId = 0x1504;
constexpr UINT_PTR VolumeTimerId = 0x1505;
// An unattended capture's end ("/runtime:").
constexpr UINT_PTR RunTimeTimerId = 0x1506;
constexpr UINT_PTR BalloonTimerId = 1;
