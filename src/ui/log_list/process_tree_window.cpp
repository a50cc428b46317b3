#include "ui/log_list/process_tree_window.h"

#include <commctrl.h>
#include <winternl.h>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "base/heap.h"
#include "base/text_buffer.h"
#include "base/text_format.h"
#include "log/process_tree.h"
#include "res/resource.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/main_window/main_window.h"
#include "ui/toolkit/anchors.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/text_helpers.h"

namespace {

struct TTreeWindow {
    HWND Owner;
    HWND List;
    TProcessTree Tree;
    TAnchors Anchors;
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

// The command line and the user of a process still running as the same instance
// (its start time matches); empty otherwise.
void ReadLiveDetails(const TProcessTreeNode& node, wchar_t* commandLine, size_t lineCapacity, wchar_t* user,
                     size_t userCapacity)
{
    commandLine[0] = user[0] = L'\0';
    if (!node.Known || (node.ProcessFlags & ProcessExited) || !node.CreateTime)
        return;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(node.Pid));
    if (!process)
        return;
    FILETIME created, exited, kernel, usertime;
    bool same = GetProcessTimes(process, &created, &exited, &kernel, &usertime) &&
                ((static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime) == node.CreateTime;
    if (same) {
        // ProcessCommandLineInformation (60): a counted string and its text.
        alignas(8) BYTE buffer[4096];
        ULONG bytes = 0;
        if (NtQueryInformationProcess(process, static_cast<PROCESSINFOCLASS>(60), buffer, sizeof buffer - 2, &bytes) >=
                0 &&
            bytes >= sizeof(UNICODE_STRING)) {
            const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
            const BYTE* first = reinterpret_cast<const BYTE*>(text->Buffer);
            if (first >= buffer && first + text->Length <= buffer + bytes) {
                size_t units = text->Length / sizeof(wchar_t);
                if (units >= lineCapacity)
                    units = lineCapacity - 1;
                wmemcpy(commandLine, text->Buffer, units);
                commandLine[units] = L'\0';
            }
        }
        HANDLE token = nullptr;
        if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
            alignas(8) BYTE owner[256];
            DWORD ownerBytes = 0;
            if (GetTokenInformation(token, TokenUser, owner, sizeof owner, &ownerBytes)) {
                wchar_t name[128], domain[128];
                DWORD nameUnits = 128, domainUnits = 128;
                SID_NAME_USE use;
                if (LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(owner)->User.Sid, name, &nameUnits,
                                      domain, &domainUnits, &use))
                    FormatText(user, userCapacity, domain[0] ? L"%s\\%s" : L"%s%s", domain, name);
            }
            CloseHandle(token);
        }
    }
    CloseHandle(process);
}

void ShowDetails(HWND window, TTreeWindow* state, uint32_t index)
{
    if (index >= state->Tree.Count()) {
        SetDlgItemTextW(window, IDC_TREE_SUMMARY, L"");
        return;
    }
    const TProcessTreeNode& node = state->Tree.Node(index);
    wchar_t started[64], ended[64], line[1024], user[260];
    FormatTime(node.CreateTime, started, 64);
    if (node.ExitTime)
        FormatTime(node.ExitTime, ended, 64);
    else
        FormatText(ended, 64, (node.ProcessFlags & ProcessExited) ? L"(exited)" : L"running");
    ReadLiveDetails(node, line, 1024, user, 260);
    wchar_t text[2048];
    FormatText(text, 2048, L"%s\r\nID %u, parent %s, started %s, ended %s; %I64u rows (%I64u shown)\r\n%s%s%s",
               node.Known ? node.ImagePath : L"(not in the process table)", static_cast<unsigned>(node.Pid),
               node.ParentKnown ? L"known" : L"unknown", started, ended, node.HeldRows, node.ShownRows,
               user[0] ? user : L"", user[0] ? L": " : L"", line);
    SetDlgItemTextW(window, IDC_TREE_SUMMARY, text);
}

HTREEITEM Insert(HWND tree, HTREEITEM parent, const TProcessTreeNode& node, uint32_t index)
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
    item.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    item.item.pszText = text;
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
            items[node] = Insert(tree, parent, process, node);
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
    pids[count++] = tree.Node(top).Pid;
    if (!descendants)
        return count;
    uint32_t node = tree.Node(top).FirstChild;
    while (node != NoTreeNode) {
        pids[count++] = tree.Node(node).Pid;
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
    return static_cast<const TPidSet*>(context)->Has(entry.ProcessId);
}

bool NotInSet(const TLogEntry& entry, void* context)
{
    return !static_cast<const TPidSet*>(context)->Has(entry.ProcessId);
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
    uint64_t pid = state->Tree.Node(node).Pid;
    size_t count = rows->Count();
    for (size_t row = 0; row < count; ++row)
        if (rows->At(row)->ProcessId == pid) {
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
    state->~TTreeWindow();
    HeapRelease(state);
}
