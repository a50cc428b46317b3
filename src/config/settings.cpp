#include "config/settings.h"

#include <shlobj.h>
#include <cstring>
#include <cwchar>

#include "config/ini_file.h"
#include "base/text_format.h"
#include "log/filter_settings.h"
#include "log/multi_string.h"
#include "config/log_columns.h"
#include "config/display_rules.h"
#include "config/rule_text.h"

TProgramSettings Settings;
bool ColumnWidthsSaved = false;

namespace {

// The variable must be a 32-bit integer: loading and saving go through an int32_t pointer, and
// ZeroSettings clears exactly these 4 bytes.
#define BOOL_ROW(section, key, variable, value) \
    {section, key, &(variable), 4, SettingBool, value, nullptr}
#define INT_ROW(section, key, variable, value) \
    {section, key, &(variable), 4, SettingInt, value, nullptr}
// DefaultColumnWidth is not constexpr, so the table may be filled during dynamic initialization; a
// static initializer in another file must not walk it.
#define WIDTH_ROW(key, index) INT_ROW(L"ColumnWidths", key, LogColumns[index].Width, DefaultColumnWidth(index))

constexpr const wchar_t* Options = L"Options";
constexpr const wchar_t* MainWindow = L"MainWindow";
constexpr const wchar_t* Statistics = L"StatisticsWindow";
constexpr const wchar_t* Processes = L"ProcessesWindow";
constexpr const wchar_t* FindText = L"FindTextWindow";
constexpr const wchar_t* FileSummary = L"FileSummaryWindow";
constexpr const wchar_t* ProcessSummary = L"ProcessSummaryWindow";
constexpr const wchar_t* CountByValue = L"CountByValueWindow";
constexpr const wchar_t* Activity = L"ActivityWindow";


}  // namespace

const TSettingDef SettingDefs[] = {
    {Options, L"SaveInitialDir", Settings.SaveInitialDir, sizeof(Settings.SaveInitialDir), SettingString, 0, L""},
    INT_ROW(Options, L"ConfigVersion", Settings.ConfigVersion, 1),
    INT_ROW(Options, L"IrpFilter1", FilterSettings.IrpFilter1, -1),
    INT_ROW(Options, L"IrpFilter2", FilterSettings.IrpFilter2, -1),
    INT_ROW(Options, L"FastIoFilter", FilterSettings.FastIoFilter, -1),
    INT_ROW(Options, L"StatusFilter", FilterSettings.StatusFilter, -1),
    BOOL_ROW(Options, L"LogNewProcesses", FilterSettings.LogNewProcesses, 1),
    {Options, L"IncludePaths", &FilterSettings.IncludePaths, 8, SettingMultiString, 0, L"*"},
    {Options, L"ExcludePaths", &FilterSettings.ExcludePaths, 8, SettingMultiString, 0, nullptr},
    BOOL_ROW(Options, L"IncludeIrps", FilterSettings.IncludeIrps, 1),
    BOOL_ROW(Options, L"IncludeFastIo", FilterSettings.IncludeFastIo, 1),
    BOOL_ROW(Options, L"IncludeKtm", FilterSettings.IncludeKtm, 1),
    INT_ROW(Options, L"Columns", Settings.Columns, -1),
    BOOL_ROW(Options, L"AutoScroll", Settings.AutoScroll, 0),
    BOOL_ROW(Options, L"StayOnTop", Settings.StayOnTop, 0),
    INT_ROW(Options, L"SortOrder", Settings.SortOrder, 0),
    BOOL_ROW(Options, L"FirstRun", Settings.FirstRun, 1),
    INT_ROW(Options, L"FilterType", Settings.FilterType, 0),
    BOOL_ROW(Options, L"AskBeforeDiscarding", Settings.AskBeforeDiscarding, 1),
    BOOL_ROW(Options, L"StatusBar", Settings.StatusBar, 1),
    BOOL_ROW(Options, L"Toolbar", Settings.Toolbar, 1),
    INT_ROW(MainWindow, L"Left", Settings.MainWindowLeft, 0),
    INT_ROW(MainWindow, L"Top", Settings.MainWindowTop, 0),
    INT_ROW(MainWindow, L"Right", Settings.MainWindowRight, 0),
    INT_ROW(MainWindow, L"Bottom", Settings.MainWindowBottom, 0),
    INT_ROW(MainWindow, L"ShowMode", Settings.MainWindowShowMode, 5),
    INT_ROW(Statistics, L"Left", Settings.StatisticsWindow.Left, 0),
    INT_ROW(Statistics, L"Top", Settings.StatisticsWindow.Top, 0),
    INT_ROW(Statistics, L"Right", Settings.StatisticsWindow.Right, 0),
    INT_ROW(Statistics, L"Bottom", Settings.StatisticsWindow.Bottom, 0),
    BOOL_ROW(Statistics, L"Visible", Settings.StatisticsWindow.Visible, 0),
    BOOL_ROW(Statistics, L"Fading", Settings.StatisticsWindow.Fading, 1),
    INT_ROW(Processes, L"Left", Settings.ProcessesWindow.Left, 0),
    INT_ROW(Processes, L"Top", Settings.ProcessesWindow.Top, 0),
    INT_ROW(Processes, L"Right", Settings.ProcessesWindow.Right, 0),
    INT_ROW(Processes, L"Bottom", Settings.ProcessesWindow.Bottom, 0),
    BOOL_ROW(Processes, L"Visible", Settings.ProcessesWindow.Visible, 0),
    BOOL_ROW(Processes, L"Fading", Settings.ProcessesWindow.Fading, 1),
    INT_ROW(FileSummary, L"Left", Settings.FileSummaryWindow.Left, 0),
    INT_ROW(FileSummary, L"Top", Settings.FileSummaryWindow.Top, 0),
    INT_ROW(FileSummary, L"Right", Settings.FileSummaryWindow.Right, 0),
    INT_ROW(FileSummary, L"Bottom", Settings.FileSummaryWindow.Bottom, 0),
    BOOL_ROW(FileSummary, L"Visible", Settings.FileSummaryWindow.Visible, 0),
    INT_ROW(ProcessSummary, L"Left", Settings.ProcessSummaryWindow.Left, 0),
    INT_ROW(ProcessSummary, L"Top", Settings.ProcessSummaryWindow.Top, 0),
    INT_ROW(ProcessSummary, L"Right", Settings.ProcessSummaryWindow.Right, 0),
    INT_ROW(ProcessSummary, L"Bottom", Settings.ProcessSummaryWindow.Bottom, 0),
    BOOL_ROW(ProcessSummary, L"Visible", Settings.ProcessSummaryWindow.Visible, 0),
    INT_ROW(CountByValue, L"Left", Settings.CountByValueWindow.Left, 0),
    INT_ROW(CountByValue, L"Top", Settings.CountByValueWindow.Top, 0),
    INT_ROW(CountByValue, L"Right", Settings.CountByValueWindow.Right, 0),
    INT_ROW(CountByValue, L"Bottom", Settings.CountByValueWindow.Bottom, 0),
    BOOL_ROW(CountByValue, L"Visible", Settings.CountByValueWindow.Visible, 0),
    INT_ROW(Activity, L"Left", Settings.ActivityWindow.Left, 0),
    INT_ROW(Activity, L"Top", Settings.ActivityWindow.Top, 0),
    INT_ROW(Activity, L"Right", Settings.ActivityWindow.Right, 0),
    INT_ROW(Activity, L"Bottom", Settings.ActivityWindow.Bottom, 0),
    BOOL_ROW(Activity, L"Visible", Settings.ActivityWindow.Visible, 0),
    INT_ROW(FindText, L"Left", Settings.FindTextWindow.Left, 0),
    INT_ROW(FindText, L"Top", Settings.FindTextWindow.Top, 0),
    BOOL_ROW(FindText, L"Visible", Settings.FindTextWindow.Visible, 0),
    BOOL_ROW(FindText, L"Fading", Settings.FindTextWindow.Fading, 0),
    WIDTH_ROW(L"Column01", 0),
    WIDTH_ROW(L"Column02", 1),
    WIDTH_ROW(L"Column03", 2),
    WIDTH_ROW(L"Column04", 3),
    WIDTH_ROW(L"Column05", 4),
    WIDTH_ROW(L"Column06", 5),
    WIDTH_ROW(L"Column07", 6),
    WIDTH_ROW(L"Column08", 7),
    WIDTH_ROW(L"Column09", 8),
    WIDTH_ROW(L"Column10", 9),
    WIDTH_ROW(L"Column11", 10),
    WIDTH_ROW(L"Column12", 11),
    WIDTH_ROW(L"Column13", 12),
    WIDTH_ROW(L"Column14", 13),
    WIDTH_ROW(L"Column15", 14),
    WIDTH_ROW(L"Column16", 15),
    WIDTH_ROW(L"Column17", 16),
    WIDTH_ROW(L"Column18", 17),
    WIDTH_ROW(L"Column19", 18),
    {nullptr, nullptr, nullptr, 0, 0, 0, nullptr},
};

bool GetSettingsPath(wchar_t* path, size_t capacity)
{
    constexpr const wchar_t* FileName = L"Vantrel.ini";
    wchar_t folder[MAX_PATH] = L"";
    // TRUE has the folder created when it does not exist yet.
    bool haveFolder = SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, TRUE) && folder[0] != L'\0';
    if (haveFolder) {
        size_t length = wcsnlen(folder, MAX_PATH);
        // A folder that is a drive root already ends in a separator: "D:\" gives "D:\Vantrel.ini",
        // not a doubled backslash.
        bool separated = length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/');
        // A negative result falls through to the clearing below, so the caller gets an empty path
        // and not a shortened one.
        if (FormatText(path, capacity, L"%s%s%s", folder, separated ? L"" : L"\\", FileName) >= 0)
            return true;
    }
    if (capacity > 0)
        path[0] = L'\0';
    return false;
}

namespace {

// Works by table row, so a variable without a row keeps its value. The column widths become 0 as
// well, until a load fills them again.
void ZeroSettings()
{
    for (const TSettingDef* row = SettingDefs; row->Section; ++row) {
        if (row->Type == SettingMultiString) {
            wchar_t** list = static_cast<wchar_t**>(row->Variable);
            // The variable owns its heap list, so the list is freed before the pointer is cleared;
            // a plain memset would leak it.
            FreeMultiString(*list);
            *list = nullptr;
        } else {
            memset(row->Variable, 0, row->Size);
        }
    }
}

// The display rules live in a section of their own: "Count" and "Rule1" onward,
// each one line of rule text. A rule that cannot be read is left out.
constexpr const wchar_t* RulesSection = L"DisplayRules";

void LoadDisplayRules(TIniFile& ini)
{
    DisplayRules = {};
    int32_t count = ini.ReadInt(RulesSection, L"Count", 0);
    for (int32_t index = 1; index <= count && DisplayRules.Count < MaxDisplayRules; ++index) {
        wchar_t key[16], text[RuleTextUnits];
        FormatText(key, 16, L"Rule%d", index);
        ini.ReadString(RulesSection, key, L"", text, sizeof(text));
        if (ParseRuleText(text, DisplayRules.Rules[DisplayRules.Count]))
            ++DisplayRules.Count;
    }
}

DWORD SaveDisplayRules(TIniFile& ini)
{
    DWORD result = ini.WriteInt(RulesSection, L"Count", static_cast<int32_t>(DisplayRules.Count));
    for (uint32_t index = 0; index < DisplayRules.Count && result == 0; ++index) {
        wchar_t key[16], text[RuleTextUnits];
        FormatText(key, 16, L"Rule%u", index + 1);
        FormatRuleText(DisplayRules.Rules[index], text, RuleTextUnits);
        result = ini.WriteString(RulesSection, key, text);
    }
    return result;
}

}  // namespace

DWORD LoadSettings()
{
    ZeroSettings();
    FilterSettings.CaptureEvents = 1;
    wchar_t path[MAX_PATH + 16];
    GetSettingsPath(path, MAX_PATH + 16);
    TIniFile ini(path);
    ini.Load();
    DWORD unread = ini.UnreadReason();
    for (const TSettingDef* row = SettingDefs; row->Section; ++row) {
        switch (row->Type) {
        case SettingBool:
            *static_cast<int32_t*>(row->Variable) =
                ini.ReadBool(row->Section, row->Key, static_cast<int32_t>(row->Default));
            break;
        case SettingInt:
            *static_cast<int32_t*>(row->Variable) =
                ini.ReadInt(row->Section, row->Key, static_cast<int32_t>(row->Default));
            break;
        case SettingString:
            ini.ReadString(row->Section, row->Key, row->DefaultText, static_cast<wchar_t*>(row->Variable),
                           row->Size);
            break;
        case SettingMultiString:
            *static_cast<wchar_t**>(row->Variable) = ini.ReadMultiString(row->Section, row->Key, row->DefaultText);
            break;
        }
    }
    LoadDisplayRules(ini);
    ColumnWidthsSaved = ini.FindSection(L"ColumnWidths") != nullptr;
    // The path lists prepared for matching, as the filter takes them.
    PreparePathLists();
    return unread;
}

DWORD SaveSettings()
{
    Settings.FirstRun = 0;
    wchar_t path[MAX_PATH + 16];
    if (!GetSettingsPath(path, MAX_PATH + 16))
        return ERROR_PATH_NOT_FOUND;
    TIniFile ini(path);
    ini.Load();
    DWORD result = 0;
    for (const TSettingDef* row = SettingDefs; row->Section && result == 0; ++row) {
        switch (row->Type) {
        case SettingBool:
            result = ini.WriteBool(row->Section, row->Key, *static_cast<int32_t*>(row->Variable));
            break;
        case SettingInt:
            result = ini.WriteInt(row->Section, row->Key, *static_cast<int32_t*>(row->Variable));
            break;
        case SettingString: {
            // The variable is a fixed buffer: never read past it, even when unterminated.
            wchar_t text[MAX_PATH];
            size_t units = row->Size / sizeof(wchar_t);
            size_t length = wcsnlen(static_cast<const wchar_t*>(row->Variable), units);
            if (length >= MAX_PATH)
                length = MAX_PATH - 1;
            wmemcpy(text, static_cast<const wchar_t*>(row->Variable), length);
            text[length] = L'\0';
            result = ini.WriteString(row->Section, row->Key, text);
            break;
        }
        case SettingMultiString:
            result = ini.WriteMultiString(row->Section, row->Key, *static_cast<wchar_t**>(row->Variable));
            break;
        }
    }
    if (result == 0)
        result = SaveDisplayRules(ini);
    return result == 0 ? ini.Save() : result;
}

void FreeSettings()
{
    ZeroSettings();
    DisplayRules = {};
    PreparePathLists();
}
