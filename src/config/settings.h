// The user's settings: process-wide variables bound to the keys of "Vantrel.ini".
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

struct TWindowSettings {
    int32_t Left;
    int32_t Top;
    int32_t Right;
    int32_t Bottom;
    uint32_t Visible;
    uint32_t Fading;
};

// The settings that belong to the program itself; the request filters live in
// FilterSettings and the column widths in LogColumns.
struct TProgramSettings {
    wchar_t SaveInitialDir[260];
    int32_t ConfigVersion;
    int32_t Columns;
    uint32_t AutoScroll;
    uint32_t StayOnTop;
    int32_t SortOrder;
    uint32_t FirstRun;
    int32_t FilterType;
    // Close, Clear Display, a driver restart and Open ask before rows not saved go.
    uint32_t AskBeforeDiscarding;
    int32_t MainWindowLeft;
    int32_t MainWindowTop;
    int32_t MainWindowRight;
    int32_t MainWindowBottom;
    int32_t MainWindowShowMode;
    TWindowSettings StatisticsWindow;
    TWindowSettings ProcessesWindow;
    TWindowSettings FindTextWindow;  // position only: its size is fixed
    uint32_t StatusBar;              // the main window shows its status bar
    uint32_t Toolbar;                // and its toolbar
    // The summary windows: place, size and whether they were open.
    TWindowSettings FileSummaryWindow;
    TWindowSettings ProcessSummaryWindow;
    TWindowSettings CountByValueWindow;
    TWindowSettings ActivityWindow;
};

extern TProgramSettings Settings;
// Not a setting: the last load found column widths in the file (a first start has none).
extern bool ColumnWidthsSaved;

// Value types of a settings row.
constexpr uint32_t SettingBool = 1;
constexpr uint32_t SettingInt = 2;
constexpr uint32_t SettingString = 3;
constexpr uint32_t SettingMultiString = 6;

struct TSettingDef {
    const wchar_t* Section;  // null ends the table
    const wchar_t* Key;
    void* Variable;
    uint32_t Size;
    uint32_t Type;
    int64_t Default;           // bool and int rows
    const wchar_t* DefaultText;  // string and multi-string rows (null: none)
};

// The table in file order, ended by a row without a section.
extern const TSettingDef SettingDefs[];

// "<application data>\Vantrel.ini". False, with an empty path, when the folder is
// unknown or the path does not fit `capacity`: the settings then live in memory only.
// Never a path in the current directory, which an elevated program must not trust.
bool GetSettingsPath(wchar_t* path, size_t capacity);

// Zeroes every setting, switches capture on and reads every row (every setting keeps
// its default when there is no settings path). Returns 0, or why a settings file that
// is there was left unread (ERROR_FILE_TOO_LARGE for 1 MiB or more): the settings are
// the defaults then, and SaveSettings leaves that file alone.
DWORD LoadSettings();
// Writes every row into the file, keeping what else it holds. 0 or the error of the
// save (ERROR_PATH_NOT_FOUND without a settings path); the file keeps its former
// content when the save fails.
DWORD SaveSettings();
// Releases the path lists and zeroes every setting.
void FreeSettings();
