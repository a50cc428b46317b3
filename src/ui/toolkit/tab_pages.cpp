#include "ui/toolkit/tab_pages.h"

#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"

namespace {

struct TTabPage {
    HINSTANCE Instance;
    const wchar_t* Template;
    DLGPROC Procedure;
    HWND Window;
};

using TEnableThemeDialogTexture = HRESULT(WINAPI*)(HWND, DWORD);
constexpr DWORD ThemeEnableTab = 0x6;  // ETDT_ENABLE | ETDT_USETABTEXTURE
bool ThemeLookedUp = false;
TEnableThemeDialogTexture EnableThemeDialogTexture = nullptr;

void LookUpTheme()
{
    if (ThemeLookedUp)
        return;
    ThemeLookedUp = true;
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 12)
        return;
    wcscat(path, L"\\uxtheme.dll");
    if (HMODULE theme = LoadLibraryW(path))
        EnableThemeDialogTexture = reinterpret_cast<TEnableThemeDialogTexture>(
            reinterpret_cast<void*>(GetProcAddress(theme, "EnableThemeDialogTexture")));
}

TTabPage* PageOf(HWND tab, int index)
{
    TCITEMW item{};
    item.mask = TCIF_PARAM;
    if (!SendMessageW(tab, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<TTabPage*>(item.lParam);
}

// Skips one menu or class field of an extended dialog template; null past the end.
const WORD* SkipField(const WORD* at, const WORD* end)
{
    if (at >= end)
        return nullptr;
    if (*at == 0)
        return at + 1;
    if (*at == 0xFFFF)
        return at + 2 <= end ? at + 2 : nullptr;
    while (at < end && *at)
        ++at;
    return at < end ? at + 1 : nullptr;
}

// The caption of a dialog template resource, copied into `caption`.
void TemplateCaption(HINSTANCE instance, const wchar_t* name, wchar_t* caption, size_t capacity)
{
    caption[0] = L'\0';
    HRSRC found = FindResourceW(instance, name, RT_DIALOG);
    if (!found)
        return;
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
    DWORD size = SizeofResource(instance, found);
    if (!data || size <= 26)
        return;
    const WORD* end = reinterpret_cast<const WORD*>(data + (size & ~1u));
    const WORD* at = SkipField(reinterpret_cast<const WORD*>(data + 26), end);
    at = at ? SkipField(at, end) : nullptr;
    if (!at)
        return;
    size_t length = 0;
    while (at + length < end && at[length] && length + 1 < capacity)
        ++length;
    wmemcpy(caption, reinterpret_cast<const wchar_t*>(at), length);
    caption[length] = L'\0';
}

void ShowPage(HWND tab, int index)
{
    TTabPage* page = PageOf(tab, index);
    if (!page)
        return;
    if (!page->Window) {
        HWND parent = GetParent(tab);
        page->Window = CreateDialogParamW(page->Instance, page->Template, parent, page->Procedure, 0);
        if (!page->Window)
            return;
        if (IsWindowVisible(page->Window))
            ShowWindow(page->Window, SW_HIDE);
        SetWindowLongW(page->Window, GWL_STYLE, GetWindowLongW(page->Window, GWL_STYLE) & ~WS_CAPTION);
        if (EnableThemeDialogTexture)
            EnableThemeDialogTexture(page->Window, ThemeEnableTab);
        RECT area;
        GetWindowRect(tab, &area);
        SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
        SetWindowPos(page->Window, tab, area.left, area.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    ShowWindow(page->Window, SW_SHOW);
}

void HidePage(HWND tab, int index)
{
    if (TTabPage* page = PageOf(tab, index))
        if (page->Window)
            ShowWindow(page->Window, SW_HIDE);
}

}  // namespace

void TabPagesCreate(HWND tab, const PROPSHEETHEADERW* header)
{
    int iconWidth = GetSystemMetrics(SM_CXSMICON);
    int iconHeight = GetSystemMetrics(SM_CYSMICON);
    LookUpTheme();
    HIMAGELIST images = ImageList_Create(iconWidth, iconHeight, ILC_COLOR32 | ILC_MASK, 32, 4);
    if (auto previous = reinterpret_cast<HIMAGELIST>(
            SendMessageW(tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images))))
        ImageList_Destroy(previous);

    const BYTE* description = reinterpret_cast<const BYTE*>(header->ppsp);
    for (UINT i = 0; i < header->nPages; ++i) {
        const PROPSHEETPAGEW* page = reinterpret_cast<const PROPSHEETPAGEW*>(description);
        description += page->dwSize;
        auto* record = static_cast<TTabPage*>(HeapAllocZero(sizeof(TTabPage)));
        if (!record)
            continue;
        record->Instance = page->hInstance ? page->hInstance : header->hInstance;
        record->Template = page->pszTemplate;
        record->Procedure = page->pfnDlgProc;

        HICON icon = (header->dwFlags & PSH_USEICONID)
                         ? static_cast<HICON>(LoadImageW(record->Instance, page->pszIcon, IMAGE_ICON, iconWidth,
                                                         iconHeight, LR_LOADTRANSPARENT))
                         : page->hIcon;
        int image = icon ? ImageList_AddIcon(images, icon) : -1;
        // The image list keeps its own copy of a loaded icon; a given one stays the caller's.
        if (icon && (header->dwFlags & PSH_USEICONID))
            DestroyIcon(icon);

        wchar_t caption[256];
        if (page->dwFlags & PSP_USETITLE)
            wcsncpy(caption, page->pszTitle ? page->pszTitle : L"", 255);
        else
            TemplateCaption(record->Instance, record->Template, caption, 256);
        caption[255] = L'\0';

        TCITEMW item{};
        item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
        item.pszText = caption;
        item.iImage = image;
        item.lParam = reinterpret_cast<LPARAM>(record);
        if (SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item)) < 0)
            HeapRelease(record);
    }
    TabPagesSelect(tab, static_cast<int>(header->nStartPage));
}

void TabPagesSelect(HWND tab, int index)
{
    HidePage(tab, static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0)));
    SendMessageW(tab, TCM_SETCURSEL, index, 0);
    ShowPage(tab, index);
}

HWND TabPageWindow(HWND tab, int index)
{
    TTabPage* page = PageOf(tab, index);
    return page ? page->Window : nullptr;
}

bool TabPagesOnMessage(HWND tab, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->hwndFrom != tab)
            return false;
        int current = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
        if (header->code == TCN_SELCHANGING) {
            HidePage(tab, current);
            return true;
        }
        if (header->code == TCN_SELCHANGE) {
            ShowPage(tab, current);
            return true;
        }
        return false;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
            for (int i = 0; i < count; ++i)
                if (TTabPage* page = PageOf(tab, i))
                    if (page->Window)
                        SendMessageW(page->Window, WM_COMMAND, wParam, lParam);
        }
        return false;
    case WM_DESTROY: {
        int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            HeapRelease(PageOf(tab, i));
            TCITEMW item{};
            item.mask = TCIF_PARAM;
            SendMessageW(tab, TCM_SETITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        // A tab control does not own its image list.
        if (auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(tab, TCM_SETIMAGELIST, 0, 0)))
            ImageList_Destroy(images);
        return false;
    }
    }
    return false;
}

bool TabPagesOnKey(HWND tab, const MSG& message, bool control, bool shift)
{
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || !control || !tab)
        return false;
    HWND dialog = GetAncestor(tab, GA_ROOT);
    if (!message.hwnd || GetAncestor(message.hwnd, GA_ROOT) != dialog)
        return false;
    int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    if (count < 2)
        return true;
    int current = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    int next = (current + (shift ? count - 1 : 1)) % count;
    TabPagesSelect(tab, next);
    return true;
}

namespace {

// One modal dialog with pages at a time runs on the user-interface thread.
HWND KeysTab;
HHOOK KeysHook;

LRESULT CALLBACK TabKeysHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX && KeysTab &&
        TabPagesOnKey(KeysTab, *reinterpret_cast<MSG*>(lParam), GetKeyState(VK_CONTROL) < 0,
                      GetKeyState(VK_SHIFT) < 0))
        return 1;
    return CallNextHookEx(KeysHook, code, wParam, lParam);
}

}  // namespace

void BeginTabPageKeys(HWND tab)
{
    KeysTab = tab;
    if (!KeysHook)
        KeysHook = SetWindowsHookExW(WH_MSGFILTER, TabKeysHook, nullptr, GetCurrentThreadId());
}

void EndTabPageKeys()
{
    if (KeysHook)
        UnhookWindowsHookEx(KeysHook);
    KeysHook = nullptr;
    KeysTab = nullptr;
}
