#include "ui/main_window/toolbar.h"

#include <commctrl.h>
#include <cwchar>

#include "base/text_format.h"
#include "config/settings.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "ui/log_list/row_command_states.h"
#include "ui/main_window/command_names.h"
#include "ui/toolkit/screen_scale.h"

namespace {

// The images in the order of the strips that src/res/art/draw_art.py writes.
enum TToolbarImage : int {
    ImageOpen, ImageSave, ImageCapture, ImageAutoScroll, ImageClear, ImageFind, ImageRequestFilter,
    ImageApplyFilters, ImageHighlight, ImageCount
};

struct TToolbarButton {
    UINT Command;  // 0: a separator
    int Image;
    BYTE Style;
};

constexpr TToolbarButton Buttons[] = {
    {IDM_OPEN, ImageOpen, BTNS_BUTTON},
    {IDM_SAVE_AS, ImageSave, BTNS_BUTTON},
    {0, 0, BTNS_SEP},
    {IDM_CAPTURE_EVENTS, ImageCapture, BTNS_CHECK},
    {IDM_AUTO_SCROLL, ImageAutoScroll, BTNS_CHECK},
    {IDM_CLEAR_DISPLAY, ImageClear, BTNS_BUTTON},
    {0, 0, BTNS_SEP},
    {IDM_FIND, ImageFind, BTNS_BUTTON},
    {IDM_REQUEST_FILTER, ImageRequestFilter, BTNS_BUTTON},
    {IDM_APPLY_FILTERS_TO_LOG, ImageApplyFilters, BTNS_BUTTON},
    {IDM_TOOLBAR_HIGHLIGHT, ImageHighlight, BTNS_WHOLEDROPDOWN},
};
constexpr size_t ButtonCount = sizeof(Buttons) / sizeof(Buttons[0]);

constexpr size_t TipUnits = 96;

// The tooltips' texts, made when the toolbar is made: the tooltip keeps the pointer.
wchar_t TipTexts[ButtonCount][TipUnits];

// The Highlight button's pop-up: the Highlight items of the menu bar.
HMENU HighlightPopup(HWND window)
{
    HMENU edit = GetSubMenu(GetMenu(window), 1);
    for (int position = edit ? GetMenuItemCount(edit) - 1 : -1; position >= 0; --position) {
        HMENU popup = GetSubMenu(edit, position);
        if (popup && GetMenuState(popup, IDM_HIGHLIGHT_PROCESS, MF_BYCOMMAND) != static_cast<UINT>(-1))
            return popup;
    }
    return nullptr;
}

// "Open (Ctrl+O)": the menu's name of the command and its key, or the name alone.
void MakeTipTexts(HWND window)
{
    HMENU menu = GetMenu(window);
    HACCEL keys = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
    for (size_t i = 0; i < ButtonCount; ++i) {
        TipTexts[i][0] = L'\0';
        UINT command = Buttons[i].Command;
        if (!command)
            continue;
        wchar_t name[TipUnits], key[48];
        if (command == IDM_TOOLBAR_HIGHLIGHT)
            CommandMenuName(menu, IDM_HIGHLIGHT_PROCESS, true, name, TipUnits);
        else
            CommandMenuName(menu, command, false, name, TipUnits);
        if (CommandKeyName(keys, command, key, 48))
            FormatText(TipTexts[i], TipUnits, L"%s (%s)", name, key);
        else
            FormatText(TipTexts[i], TipUnits, L"%s", name);
    }
}

HIMAGELIST LoadStrip(int size, int resource)
{
    HBITMAP strip = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource),
                                                    IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!strip)
        return nullptr;
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32, ImageCount, 0);
    if (images && ImageList_Add(images, strip, nullptr) < 0) {
        ImageList_Destroy(images);
        images = nullptr;
    }
    DeleteObject(strip);
    return images;
}

bool IsShown(HWND bar)
{
    // The style, not IsWindowVisible: the main window may not be shown yet.
    return bar && (GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE);
}

void SetLook(HWND bar, UINT command, bool checked, bool enabled)
{
    LRESULT state = SendMessageW(bar, TB_GETSTATE, command, 0);
    if (state == -1)
        return;
    LRESULT wanted = (state & ~(TBSTATE_CHECKED | TBSTATE_ENABLED)) | (checked ? TBSTATE_CHECKED : 0) |
                     (enabled ? TBSTATE_ENABLED : 0);
    if (wanted != state)
        SendMessageW(bar, TB_SETSTATE, command, MAKELPARAM(static_cast<WORD>(wanted), 0));
}

// The Highlight button: its pop-up at the button, greyed as the menu bar's is.
LRESULT ShowHighlightPopup(TMainWindowData* data, const NMTOOLBARW* click)
{
    HMENU popup = HighlightPopup(data->MainWindow);
    RECT button = click->rcButton;
    MapWindowPoints(data->Toolbar, nullptr, reinterpret_cast<POINT*>(&button), 2);
    if (popup) {
        TPMPARAMS exclude{};
        exclude.cbSize = sizeof(exclude);
        exclude.rcExclude = button;
        // Its commands reach the main window as the menu bar's do (WM_INITMENUPOPUP
        // greys the row commands first).
        TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_VERTICAL, button.left,
                         button.bottom, data->MainWindow, &exclude);
    }
    return TBDDRET_DEFAULT;
}

}  // namespace

int ToolbarImageSize(int dpi)
{
    // The larger images from 120 DPI, where 16 pixels would be drawn at 20.
    return dpi >= 120 ? 24 : 16;
}

void CreateToolbar(TMainWindowData* data)
{
    HWND window = data->MainWindow;
    data->Toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                    WS_CHILD | WS_CLIPSIBLINGS | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | TBSTYLE_CUSTOMERASE | CCS_TOP |
                                        (Settings.Toolbar ? WS_VISIBLE : 0),
                                    0, 0, 0, 0, window, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!data->Toolbar)
        return;
    HWND bar = data->Toolbar;
    SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    int size = ToolbarImageSize(WindowDpi(window));
    bool large = size > 16;
    data->ToolbarImages = LoadStrip(size, large ? IDB_TOOLBAR_24 : IDB_TOOLBAR_16);
    data->ToolbarGreyImages = LoadStrip(size, large ? IDB_TOOLBAR_24_GREY : IDB_TOOLBAR_16_GREY);
    SendMessageW(bar, TB_SETBITMAPSIZE, 0, MAKELPARAM(size, size));
    SendMessageW(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(data->ToolbarImages));
    SendMessageW(bar, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(data->ToolbarGreyImages));

    MakeTipTexts(window);
    TBBUTTON buttons[ButtonCount] = {};
    for (size_t i = 0; i < ButtonCount; ++i) {
        buttons[i].idCommand = static_cast<int>(Buttons[i].Command);
        buttons[i].iBitmap = Buttons[i].Command ? Buttons[i].Image : 0;
        buttons[i].fsStyle = Buttons[i].Style;
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].iString = -1;
    }
    SendMessageW(bar, TB_ADDBUTTONSW, ButtonCount, reinterpret_cast<LPARAM>(buttons));
    PlaceToolbar(data);
    UpdateToolbar(data);
}

void DestroyToolbarImages(TMainWindowData* data)
{
    if (data->Toolbar && IsWindow(data->Toolbar)) {
        SendMessageW(data->Toolbar, TB_SETIMAGELIST, 0, 0);
        SendMessageW(data->Toolbar, TB_SETDISABLEDIMAGELIST, 0, 0);
    }
    if (data->ToolbarImages)
        ImageList_Destroy(data->ToolbarImages);
    if (data->ToolbarGreyImages)
        ImageList_Destroy(data->ToolbarGreyImages);
    data->ToolbarImages = nullptr;
    data->ToolbarGreyImages = nullptr;
}

void UpdateToolbar(TMainWindowData* data)
{
    HWND bar = data->Toolbar;
    if (!IsShown(bar))
        return;
    SetLook(bar, IDM_CAPTURE_EVENTS, FilterSettings.CaptureEvents != 0, true);
    SetLook(bar, IDM_AUTO_SCROLL, Settings.AutoScroll != 0, true);
    // The pop-up offers the highlights of the focused row, and ending the highlighting:
    // with neither, there is nothing to choose.
    bool highlight = data->HighlightMode != 0 || RowCommandAvailable(IDM_HIGHLIGHT_PROCESS, data->ListView);
    SetLook(bar, IDM_TOOLBAR_HIGHLIGHT, false, highlight);
}

int ToolbarHeight(const TMainWindowData* data)
{
    if (!IsShown(data->Toolbar))
        return 0;
    RECT rect;
    GetWindowRect(data->Toolbar, &rect);
    return rect.bottom - rect.top;
}

void PlaceToolbar(TMainWindowData* data)
{
    if (data->Toolbar)
        SendMessageW(data->Toolbar, TB_AUTOSIZE, 0, 0);
}

void ToggleToolbar(TMainWindowData* data)
{
    Settings.Toolbar = Settings.Toolbar ? 0 : 1;
    CheckMenuItem(GetMenu(data->MainWindow), IDM_TOOLBAR, MF_BYCOMMAND | (Settings.Toolbar ? MF_CHECKED : 0));
    if (!data->Toolbar)
        return;
    ShowWindow(data->Toolbar, Settings.Toolbar ? SW_SHOW : SW_HIDE);
    // The list takes the room back, or gives it up.
    RECT client;
    GetClientRect(data->MainWindow, &client);
    SendMessageW(data->MainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    UpdateToolbar(data);
}

bool OnToolbarNotify(TMainWindowData* data, NMHDR* header, LRESULT* result)
{
    HWND bar = data->Toolbar;
    if (!bar)
        return false;
    if (header->hwndFrom == bar && header->code == NM_CUSTOMDRAW) {
        // A flat toolbar is transparent, and the main window paints no background of
        // its own (the list covers it): the toolbar's ground is painted here.
        auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
        *result = CDRF_DODEFAULT;
        if (draw->dwDrawStage == CDDS_PREERASE) {
            RECT client;
            GetClientRect(bar, &client);
            FillRect(draw->hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
            *result = CDRF_SKIPDEFAULT;
        }
        return true;
    }
    if (header->hwndFrom == bar && header->code == TBN_DROPDOWN) {
        auto* click = reinterpret_cast<NMTOOLBARW*>(header);
        if (static_cast<UINT>(click->iItem) != IDM_TOOLBAR_HIGHLIGHT)
            return false;
        *result = ShowHighlightPopup(data, click);
        return true;
    }
    if (header->code != TTN_GETDISPINFOW ||
        header->hwndFrom != reinterpret_cast<HWND>(SendMessageW(bar, TB_GETTOOLTIPS, 0, 0)))
        return false;
    auto* tip = reinterpret_cast<NMTTDISPINFOW*>(header);
    for (size_t i = 0; i < ButtonCount; ++i)
        if (Buttons[i].Command && Buttons[i].Command == header->idFrom) {
            tip->lpszText = TipTexts[i];
            tip->hinst = nullptr;
            *result = 0;
            return true;
        }
    return false;
}
