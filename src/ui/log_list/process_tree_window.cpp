#include "ui/log_list/process_tree_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <winternl.h>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "base/heap.h"
#include "base/text_buffer.h"
#include "base/text_format.h"
#include "log/process_tree.h"
#include "ui/log_list/entry_properties.h"
#include "res/resource.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/main_window/main_window.h"
#include "ui/toolkit/anchors.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/text_helpers.h"

namespace {

// Icons of the images met, by path: each image's file is read once a window.
constexpr uint32_t MaxTreeIcons = 256;
struct TTreeIcon {
    wchar_t* Path;  // heap copy
    int Image;
};

struct TTreeWindow {
    HWND Owner;
    HWND List;
    TProcessTree Tree;
    TAnchors Anchors;
    HIMAGELIST Images;  // 0: the generic application icon
    TTreeIcon Icons[MaxTreeIcons];
    uint32_t IconCount;
};

TTreeWindow* StateOf(HWND window)
{
    return reinterpret_cast<TTreeWindow*>(GetWindowLongPtrW(window, DWLP_USER));
}

void FormatTime(uint64_t utc, wchar_t* out, size_t capacity)
{
    FILETIME file{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    FILETIME local;
    SYSTEMTIME parts;
    if (!utc || !FileTimeToLocalFileTime(&file, &local) || !FileTimeToSystemTime(&local, &parts)) {
        FormatText(out, capacity, L"unknown");
        return;
    }
    FormatText(out, capacity, L"%04u-%02u-%02u %02u:%02u:%02u.%03u", parts.wYear, parts.wMonth, parts.wDay,
               parts.wHour, parts.wMinute, parts.wSecond, parts.wMilliseconds);
}

void NodeName(const TProcessTreeNode& node, wchar_t* out, size_t capacity)
{
    if (node.Known)
        FormatText(out, capacity, L"%s", node.Name());
    else
        FormatText(out, capacity, L"ID: %u", static_cast<unsigned>(node.Pid));
}

// What the instance holds of its command line, and of its user, session, integrity
// level and architecture as one line; empty where nothing is known.
void ReadInstanceDetails(const TProcessTreeNode& node, wchar_t* commandLine, size_t lineCapacity, wchar_t* facts,
                         size_t factsCapacity)
{
    commandLine[0] = facts[0] = L'\0';
    ProcessList.Lock(true);
    const TProcessEntry* process = node.Instance ? ProcessList.Instance(node.Instance) : ProcessList.Get(node.Pid);
    const TProcessDetails* details = process ? process->Details : nullptr;
    if (details) {
        if (details->CommandLine)
            FormatText(commandLine, lineCapacity, L"%s", details->CommandLine);
        wchar_t session[32] = L"", integrity[48] = L"";
        if (details->Known & ProcessKnowsSession)
            FormatText(session, 32, L", session %u", details->SessionId);
        if (details->Known & ProcessKnowsIntegrity)
            FormatText(integrity, 48, L", %s integrity", IntegrityLevelName(details->IntegrityRid));
        FormatText(facts, factsCapacity, L"%s%s%s%s%s", details->UserName ? details->UserName : L"user unknown",
                   session, integrity, (details->Known & ProcessKnowsWow64) ? L", " : L"",
                   (details->Known & ProcessKnowsWow64) ? ProcessArchitectureName(*details) : L"");
    }
    ProcessList.Unlock();
}

void ShowDetails(HWND window, TTreeWindow* state, uint32_t index)
{
    if (index >= state->Tree.Count()) {
        SetDlgItemTextW(window, IDC_TREE_SUMMARY, L"");
        return;
    }
    const TProcessTreeNode& node = state->Tree.Node(index);
    wchar_t started[64], ended[80], line[1024], user[260];
    FormatTime(node.CreateTime, started, 64);
    if (node.ExitTime) {
        wchar_t time[64];
        FormatTime(node.ExitTime, time, 64);
        FormatText(ended, 80, L"ended %s", time);
    } else {
        FormatText(ended, 80, (node.ProcessFlags & ProcessExited) ? L"ended (exited)" : L"still running");
    }
    ReadInstanceDetails(node, line, 1024, user, 260);
    wchar_t parent[32];
    if (node.ParentKnown)
        FormatText(parent, 32, L"%u", static_cast<unsigned>(node.ParentPid));
    else
        FormatText(parent, 32, L"unknown");
    wchar_t text[2048];
    FormatText(text, 2048, L"%s\r\nID %u, parent %s, started %s, %s; %I64u rows (%I64u shown)\r\n%s%s%s",
               node.Known ? node.ImagePath : L"(not in the process table)", static_cast<unsigned>(node.Pid), parent,
               started, ended, node.HeldRows, node.ShownRows, user, user[0] && line[0] ? L"\r\n" : L"", line);
    SetDlgItemTextW(window, IDC_TREE_SUMMARY, text);
}

// A path the icon may be read from: a program file on a local drive ("C:\\...\\x.exe"),
// never a share (which would hand this elevated program's credentials to a server)
// nor a device path. The file is read as data (no code of it runs).
bool MayReadIconOf(const wchar_t* path)
{
    size_t length = wcslen(path);
    if (length < 8 || !iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\')
        return false;
    if (wcschr(path, L'/') || wcsstr(path, L"\\\\"))
        return false;
    return _wcsicmp(path + length - 4, L".exe") == 0;
}

void ReleaseIcons(TTreeWindow* state)
{
    for (uint32_t i = 0; i < state->IconCount; ++i)
        HeapRelease(state->Icons[i].Path);
    state->IconCount = 0;
    if (state->Images)
        ImageList_Destroy(state->Images);
    state->Images = nullptr;
}

void CreateIcons(HWND tree, TTreeWindow* state)
{
    int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
    state->Images = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 16, 16);
    if (!state->Images)
        return;
    ImageList_AddIcon(state->Images, LoadIconW(nullptr, IDI_APPLICATION));
    SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(state->Images));
}

// The image of a node's icon: read from the image file the instance names where it
// may be, otherwise the generic one.
int IconOf(TTreeWindow* state, const TProcessTreeNode& node)
{
    if (!state->Images || !node.Known || !MayReadIconOf(node.ImagePath))
        return 0;
    for (uint32_t i = 0; i < state->IconCount; ++i)
        if (_wcsicmp(state->Icons[i].Path, node.ImagePath) == 0)
            return state->Icons[i].Image;
    int image = 0;
    HICON small = nullptr;
    if (ExtractIconExW(node.ImagePath, 0, nullptr, &small, 1) > 0 && small) {
        int added = ImageList_AddIcon(state->Images, small);
        if (added > 0)
            image = added;
    }
    if (small)
        DestroyIcon(small);
    if (state->IconCount < MaxTreeIcons) {
        size_t units = wcslen(node.ImagePath) + 1;
        auto* copy = static_cast<wchar_t*>(HeapAllocZero(units * sizeof(wchar_t)));
        if (copy) {
            wmemcpy(copy, node.ImagePath, units);
            state->Icons[state->IconCount++] = {copy, image};
        }
    }
    return image;
}

HTREEITEM Insert(HWND tree, HTREEITEM parent, const TProcessTreeNode& node, uint32_t index, int image)
{
    wchar_t name[ProcessPathUnits], text[ProcessPathUnits + 128];
    NodeName(node, name, ProcessPathUnits);
    if (node.ShownRows == node.HeldRows)
        FormatText(text, ProcessPathUnits + 128, L"%s (%u) - %I64u rows", name, static_cast<unsigned>(node.Pid),
                   node.HeldRows);
    else
        FormatText(text, ProcessPathUnits + 128, L"%s (%u) - %I64u rows, %I64u shown", name,
                   static_cast<unsigned>(node.Pid), node.HeldRows, node.ShownRows);
    TVINSERTSTRUCTW item{};
    item.hParent = parent;
    item.hInsertAfter = TVI_LAST;
    item.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.item.pszText = text;
    item.item.iImage = item.item.iSelectedImage = image;
    item.item.lParam = static_cast<LPARAM>(index);
    item.item.state = item.item.stateMask = TVIS_EXPANDED;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void FillTree(HWND window, TTreeWindow* state)
{
    HWND tree = GetDlgItem(window, IDC_TREE);
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    TLogRows* rows = LogRowsOf(state->List);
    if (!rows || !state->Tree.Build(*rows, ProcessList)) {
        SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
        return;
    }
    // Depth first without recursion: a long chain of processes costs no stack.
    const TProcessTree& processes = state->Tree;
    uint32_t count = processes.Count();
    auto* items = static_cast<HTREEITEM*>(HeapAllocZero(sizeof(HTREEITEM) * (count ? count : 1)));
    if (items) {
        uint32_t node = processes.FirstRoot();
        while (node != NoTreeNode) {
            const TProcessTreeNode& process = processes.Node(node);
            HTREEITEM parent = process.Parent == NoTreeNode ? TVI_ROOT : items[process.Parent];
            items[node] = Insert(tree, parent, process, node, IconOf(state, process));
            if (process.FirstChild != NoTreeNode) {
                node = process.FirstChild;
                continue;
            }
            while (node != NoTreeNode && processes.Node(node).NextSibling == NoTreeNode)
                node = processes.Node(node).Parent;
            if (node != NoTreeNode)
                node = processes.Node(node).NextSibling;
        }
        HeapRelease(items);
    }
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree, nullptr, TRUE);
    size_t held = rows->TotalCount();
    wchar_t text[256];
    if (held == 0)
        LoadAndFormat(text, 256, IDS_PROCESS_TREE_NO_ROWS);
    else
        LoadAndFormat(text, 256, IDS_PROCESS_TREE_SUMMARY, count, static_cast<uint64_t>(held),
                      static_cast<uint64_t>(rows->Count()), L"");
    SetWindowTextW(window, L"Process tree");
    SetDlgItemTextW(window, IDC_TREE_SUMMARY, text);
}

uint32_t SelectedNode(HWND window)
{
    HWND tree = GetDlgItem(window, IDC_TREE);
    auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!selected)
        return NoTreeNode;
    TVITEMW item{};
    item.mask = TVIF_PARAM;
    item.hItem = selected;
    if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return NoTreeNode;
    return static_cast<uint32_t>(item.lParam);
}

// The ids of a node and, when asked, of all below it.
size_t CollectPids(const TProcessTree& tree, uint32_t top, bool descendants, uint64_t* pids)
{
    size_t count = 0;
    pids[count++] = tree.Node(top).Key;
    if (!descendants)
        return count;
    uint32_t node = tree.Node(top).FirstChild;
    while (node != NoTreeNode) {
        pids[count++] = tree.Node(node).Key;
        if (tree.Node(node).FirstChild != NoTreeNode) {
            node = tree.Node(node).FirstChild;
            continue;
        }
        while (node != top && tree.Node(node).NextSibling == NoTreeNode)
            node = tree.Node(node).Parent;
        node = node == top ? NoTreeNode : tree.Node(node).NextSibling;
    }
    return count;
}

bool InSet(const TLogEntry& entry, void* context)
{
    return static_cast<const TPidSet*>(context)->Has(EntryProcessKey(entry));
}

bool NotInSet(const TLogEntry& entry, void* context)
{
    return !static_cast<const TPidSet*>(context)->Has(EntryProcessKey(entry));
}

void ApplyToRows(HWND window, TTreeWindow* state, bool descendants, bool hide)
{
    uint32_t node = SelectedNode(window);
    if (node == NoTreeNode) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    auto* pids = static_cast<uint64_t*>(HeapAllocZero(sizeof(uint64_t) * state->Tree.Count()));
    if (!pids)
        return;
    TPidSet set{pids, CollectPids(state->Tree, node, descendants, pids)};
    ChangeLogRows(state->Owner, state->List, hide ? NotInSet : InSet, &set, hide);
    HeapRelease(pids);
    RefreshMainTitle(state->Owner);
    FillTree(window, state);
}

void GoToFirstRow(HWND window, TTreeWindow* state)
{
    uint32_t node = SelectedNode(window);
    TLogRows* rows = LogRowsOf(state->List);
    if (node == NoTreeNode || !rows)
        return;
    uint64_t key = state->Tree.Node(node).Key;
    size_t count = rows->Count();
    for (size_t row = 0; row < count; ++row)
        if (EntryProcessKey(*rows->At(row)) == key) {
            LVITEMW item{};
            item.stateMask = LVIS_SELECTED;
            SendMessageW(state->List, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
            item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(state->List, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
            SendMessageW(state->List, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(row));
            SendMessageW(state->List, LVM_ENSUREVISIBLE, row, FALSE);
            return;
        }
    MessageBeep(MB_ICONWARNING);  // none of its rows is shown
}

INT_PTR CALLBACK TreeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TTreeWindow* state = StateOf(window);
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<TTreeWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        SetDialogIcon(window, IDI_VANTREL);
        state->Anchors.AddAnchor(window, IDC_TREE, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
        state->Anchors.AddAnchor(window, IDC_TREE_SUMMARY, AnchorLeft | AnchorRight | AnchorBottom);
        for (int id : {IDC_TREE_SHOW_ONLY, IDC_TREE_SHOW_DESCENDANTS, IDC_TREE_HIDE, IDC_TREE_HIDE_DESCENDANTS,
                       IDC_TREE_FIRST_ROW})
            state->Anchors.AddAnchor(window, id, AnchorLeft | AnchorBottom);
        state->Anchors.AddAnchor(window, IDCANCEL, AnchorRight | AnchorBottom);
        CreateIcons(GetDlgItem(window, IDC_TREE), state);
        FillTree(window, state);
        return TRUE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (state && header->idFrom == IDC_TREE && header->code == TVN_SELCHANGEDW)
            ShowDetails(window, state, static_cast<uint32_t>(reinterpret_cast<const NMTREEVIEWW*>(lParam)->itemNew.lParam));
        return FALSE;
    }
    case WM_COMMAND:
        if (!state)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_TREE_SHOW_ONLY:
            ApplyToRows(window, state, false, false);
            return TRUE;
        case IDC_TREE_SHOW_DESCENDANTS:
            ApplyToRows(window, state, true, false);
            return TRUE;
        case IDC_TREE_HIDE:
            ApplyToRows(window, state, false, true);
            return TRUE;
        case IDC_TREE_HIDE_DESCENDANTS:
            ApplyToRows(window, state, true, true);
            return TRUE;
        case IDC_TREE_FIRST_ROW:
            GoToFirstRow(window, state);
            return TRUE;
        case IDOK:
        case IDCANCEL:
            EndDialog(window, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_SIZE:
        if (state)
            state->Anchors.Resize();
        return FALSE;
    case WM_GETMINMAXINFO:
        if (state)
            state->Anchors.GetMinTrackSize(reinterpret_cast<MINMAXINFO*>(lParam));
        return FALSE;
    }
    return FALSE;
}

}  // namespace

void ShowProcessTree(HWND owner, HWND list)
{
    void* block = HeapAllocZero(sizeof(TTreeWindow));
    if (!block)
        return;
    auto* state = new (block) TTreeWindow{};
    state->Owner = owner;
    state->List = list;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROCESS_TREE), owner, TreeProcedure,
                    reinterpret_cast<LPARAM>(state));
    ReleaseIcons(state);
    state->~TTreeWindow();
    HeapRelease(state);
}
