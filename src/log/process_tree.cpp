#include "log/process_tree.h"

#include <cwchar>

#include "base/heap.h"

namespace {

uint32_t Hash(uint64_t pid, uint32_t size)
{
    // Ids are multiples of 4; the multiply spreads them over the table.
    return static_cast<uint32_t>(((pid >> 2) * 0x9E3779B97F4A7C15ull) >> 32) & (size - 1);
}

}  // namespace

TProcessTree::~TProcessTree()
{
    Reset();
}

void TProcessTree::Reset()
{
    HeapRelease(Nodes);
    HeapRelease(Index);
    Nodes = nullptr;
    Index = nullptr;
    Used = Capacity = IndexSize = 0;
    Root = NoTreeNode;
}

uint32_t TProcessTree::Slot(uint64_t pid) const
{
    uint32_t at = Hash(pid, IndexSize);
    while (Index[at] != NoTreeNode && Nodes[Index[at]].Pid != pid)
        at = (at + 1) & (IndexSize - 1);
    return at;
}

uint32_t TProcessTree::Find(uint64_t pid) const
{
    if (!IndexSize)
        return NoTreeNode;
    return Index[Slot(pid)];
}

bool TProcessTree::Grow()
{
    uint32_t capacity = Capacity ? Capacity * 2 : 64;
    auto* nodes = static_cast<TProcessTreeNode*>(HeapAllocZero(sizeof(TProcessTreeNode) * capacity));
    auto* index = static_cast<uint32_t*>(HeapAllocZero(sizeof(uint32_t) * capacity * 4));
    if (!nodes || !index) {
        HeapRelease(nodes);
        HeapRelease(index);
        return false;
    }
    if (Used)
        memcpy(nodes, Nodes, sizeof(TProcessTreeNode) * Used);
    HeapRelease(Nodes);
    HeapRelease(Index);
    Nodes = nodes;
    Index = index;
    Capacity = capacity;
    IndexSize = capacity * 4;
    memset(Index, 0xFF, sizeof(uint32_t) * IndexSize);
    for (uint32_t node = 0; node < Used; ++node) {
        Index[Slot(Nodes[node].Pid)] = node;
    }
    return true;
}

uint32_t TProcessTree::Add(uint64_t pid)
{
    if (Used == Capacity && !Grow())
        return NoTreeNode;
    uint32_t node = Used++;
    Nodes[node] = {};
    Nodes[node].Pid = pid;
    Nodes[node].Parent = Nodes[node].FirstChild = Nodes[node].NextSibling = NoTreeNode;
    Index[Slot(pid)] = node;
    return node;
}

bool TProcessTree::Build(const TLogRows& rows, TProcessList& table)
{
    Reset();
    // The rows: one look at each, the node of the last id remembered (a process
    // usually issues runs of requests).
    size_t held = rows.TotalCount();
    size_t shown = rows.Count();
    bool filtered = rows.IsFiltered();
    uint64_t lastPid = ~0ull;
    uint32_t lastNode = NoTreeNode;
    size_t view = 0;
    for (size_t row = 0; row < held; ++row) {
        const TLogEntry* entry = rows.HeldAt(row);
        if (entry->ProcessId != lastPid) {
            lastPid = entry->ProcessId;
            lastNode = Find(lastPid);
            if (lastNode == NoTreeNode && (lastNode = Add(lastPid)) == NoTreeNode) {
                Reset();
                return false;
            }
        }
        ++Nodes[lastNode].HeldRows;
        // The rows in view keep the order of the rows held.
        if (!filtered || (view < shown && rows.At(view) == entry)) {
            ++Nodes[lastNode].ShownRows;
            ++view;
        }
    }
    // What the table knows of each process, taken under its lock once.
    table.Lock(true);
    for (uint32_t node = 0; node < Used; ++node) {
        TProcessTreeNode& process = Nodes[node];
        if (TProcessEntry* known = table.Get(process.Pid)) {
            process.Known = true;
            process.ParentPid = known->ParentPid;
            process.ParentKnown = known->ParentKnown;
            process.ProcessFlags = known->ProcessFlags;
            process.CreateTime = known->CreateTime;
            process.ExitTime = known->ExitTime;
            wmemcpy(process.ImagePath, known->ImagePath, ProcessPathUnits);
            process.ImagePath[ProcessPathUnits - 1] = L'\0';
            size_t offset = static_cast<size_t>(known->DisplayName - known->ImagePath);
            process.NameOffset = offset < ProcessPathUnits ? static_cast<uint32_t>(offset) : 0;
        }
    }
    table.Unlock();
    // Parents: a known parent that the rows name and that did not start after the
    // child. Children and roots keep the order in which they were first met.
    uint32_t lastRoot = NoTreeNode;
    auto* lastChild = static_cast<uint32_t*>(HeapAllocZero(sizeof(uint32_t) * (Used ? Used : 1)));
    if (!lastChild) {
        Reset();
        return false;
    }
    memset(lastChild, 0xFF, sizeof(uint32_t) * Used);
    for (uint32_t node = 0; node < Used; ++node) {
        TProcessTreeNode& process = Nodes[node];
        uint32_t parent = process.ParentKnown && process.ParentPid != process.Pid ? Find(process.ParentPid) : NoTreeNode;
        if (parent != NoTreeNode) {
            const TProcessTreeNode& candidate = Nodes[parent];
            bool startedLater = candidate.CreateTime && process.CreateTime && candidate.CreateTime > process.CreateTime;
            if (startedLater)
                parent = NoTreeNode;
        }
        // A cycle (two processes naming each other) is broken at the second.
        for (uint32_t up = parent; up != NoTreeNode; up = Nodes[up].Parent)
            if (up == node) {
                parent = NoTreeNode;
                break;
            }
        process.Parent = parent;
        if (parent == NoTreeNode) {
            if (lastRoot == NoTreeNode)
                Root = node;
            else
                Nodes[lastRoot].NextSibling = node;
            lastRoot = node;
        } else {
            if (lastChild[parent] == NoTreeNode)
                Nodes[parent].FirstChild = node;
            else
                Nodes[lastChild[parent]].NextSibling = node;
            lastChild[parent] = node;
        }
    }
    HeapRelease(lastChild);
    return true;
}

bool TPidSet::Has(uint64_t pid) const
{
    for (size_t i = 0; i < Count; ++i)
        if (Pids[i] == pid)
            return true;
    return false;
}
