/*
 * Groups log rows by process and arranges the processes as a forest of numbered nodes. Build
 * passes over the held rows and finds or adds a node for each key through a hash index, then
 * copies what the process table knows, and LinkParents ties the nodes into sibling lists. That
 * order matters, because the choice of a parent reads the ids and times copied before it. Nodes
 * refer to one another by number, since the node array moves when it grows. If an allocation
 * fails, Build leaves the tree empty, not half counted.
 */
#include "log/process_tree.h"

#include <algorithm>
#include <cwchar>

#include "base/heap.h"

namespace {

// `size` must be a power of two, since the mask `size - 1` stands in for a modulo. The result
// comes from the product's upper half, where the multiply has mixed the key's low bits.
uint32_t Hash(uint64_t key, uint32_t size)
{
    // Ids are multiples of 4, instances count up; the multiply spreads both.
    return static_cast<uint32_t>(((key ^ (key >> 2)) * 0x9E3779B97F4A7C15ull) >> 32) & (size - 1);
}

// A node number beside its process id. Sorted by id, these let LinkParents reach all instances of
// a parent id with one binary search.
struct TPidNode {
    uint64_t Pid;
    uint32_t Node;
};

}  // namespace

TProcessTree::~TProcessTree()
{
    Reset();
}

// Leaves the tree ready for another Build: with IndexSize 0 Find answers without touching the
// released index, and with Capacity 0 the next Add goes through Grow.
void TProcessTree::Reset()
{
    HeapRelease(Nodes);
    HeapRelease(Index);
    Nodes = nullptr;
    Index = nullptr;
    Used = Capacity = IndexSize = 0;
    Root = NoTreeNode;
}

// Linear probing: answers the position that holds the key, or the free one where it belongs, so
// Find and Add share it. The caller must make sure that IndexSize is not 0. The loop ends because
// Grow gives the index four positions per node of capacity, so free ones remain.
uint32_t TProcessTree::Slot(uint64_t key) const
{
    uint32_t at = Hash(key, IndexSize);
    while (Index[at] != NoTreeNode && Nodes[Index[at]].Key != key)
        at = (at + 1) & (IndexSize - 1);
    return at;
}

uint32_t TProcessTree::Find(uint64_t key) const
{
    if (!IndexSize)
        return NoTreeNode;
    return Index[Slot(key)];
}

// Doubles the node array and rebuilds the index, starting at 64 nodes and 256 index positions.
// Node numbers survive the move, but pointers and references into Nodes do not.
bool TProcessTree::Grow()
{
    uint32_t capacity = Capacity ? Capacity * 2 : 64;
    auto* nodes = static_cast<TProcessTreeNode*>(HeapAllocZero(sizeof(TProcessTreeNode) * capacity));
    auto* index = static_cast<uint32_t*>(HeapAllocZero(sizeof(uint32_t) * capacity * 4));
    // Both blocks must be there before the old ones go, so a failure leaves the tree as it was.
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
    // Bytes of 0xFF make each element NoTreeNode; the zero fill would name node 0 everywhere.
    memset(Index, 0xFF, sizeof(uint32_t) * IndexSize);
    // Positions depend on the index size through the mask, so the old index can't be copied and
    // each key is placed anew.
    for (uint32_t node = 0; node < Used; ++node) {
        Index[Slot(Nodes[node].Key)] = node;
    }
    return true;
}

// The key must not be in the tree yet, which Build makes sure of with Find: a second node for it
// would take over the index position of the first.
uint32_t TProcessTree::Add(const TLogEntry& entry)
{
    if (Used == Capacity && !Grow())
        return NoTreeNode;
    uint32_t node = Used++;
    Nodes[node] = {};
    Nodes[node].Key = EntryProcessKey(entry);
    Nodes[node].Instance = EntryProcessInstance(entry);
    Nodes[node].Pid = entry.ProcessId;
    // 0 is a valid node number, so the links need an explicit end. The cycle check in LinkParents
    // also relies on Parent being NoTreeNode until the node's own turn.
    Nodes[node].Parent = Nodes[node].FirstChild = Nodes[node].NextSibling = NoTreeNode;
    Index[Slot(Nodes[node].Key)] = node;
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
    uint64_t lastKey = ~0ull;
    uint32_t lastNode = NoTreeNode;
    // A cursor into the filtered rows, moved on only at a match, so one pass serves both lists.
    // With a, b, c, d held and b, d in view, it waits at b while a passes, counts b, waits at d
    // while c passes, then counts d.
    size_t view = 0;
    for (size_t row = 0; row < held; ++row) {
        const TLogEntry* entry = rows.HeldAt(row);
        uint64_t key = EntryProcessKey(*entry);
        if (key != lastKey) {
            lastKey = key;
            lastNode = Find(key);
            if (lastNode == NoTreeNode && (lastNode = Add(*entry)) == NoTreeNode) {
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
    // Values are copied out because the entries belong to the table and are read under its lock. A
    // process the table doesn't have keeps its zeros, so ParentKnown stays false and it becomes a
    // root.
    for (uint32_t node = 0; node < Used; ++node) {
        TProcessTreeNode& process = Nodes[node];
        // The instance comes first, since an id that was handed out again would answer with a
        // different process. The id serves rows that name no instance.
        TProcessEntry* known = process.Instance ? table.Instance(process.Instance) : table.Get(process.Pid);
        if (known) {
            process.Known = true;
            process.ParentPid = known->ParentPid;
            process.ParentKnown = known->ParentKnown;
            // One that had ended before it could be asked is shown ended.
            process.ProcessFlags = known->ProcessFlags | (known->NotFound ? ProcessExited : 0);
            process.CreateTime = known->CreateTime;
            process.ExitTime = known->ExitTime;
            wmemcpy(process.ImagePath, known->ImagePath, ProcessPathUnits);
            process.ImagePath[ProcessPathUnits - 1] = L'\0';
            // An offset outside the path, a negative one included since it turns huge as size_t,
            // falls back to 0, and the whole path is the name.
            size_t offset = static_cast<size_t>(known->DisplayName - known->ImagePath);
            process.NameOffset = offset < ProcessPathUnits ? static_cast<uint32_t>(offset) : 0;
        }
    }
    table.Unlock();
    // Parents: of the nodes under the parent's id, the instance that ran when the
    // child started. Children and roots keep the order in which they were first met.
    if (!LinkParents()) {
        Reset();
        return false;
    }
    return true;
}

// Picks a parent for each node in the order of node numbers and appends the node to its parent's
// children or to the roots. Nodes must come fresh from Add, with their links still NoTreeNode.
bool TProcessTree::LinkParents()
{
    // An empty tree still asks for one element, so the request is never for zero bytes.
    auto* byPid = static_cast<TPidNode*>(HeapAllocZero(sizeof(TPidNode) * (Used ? Used : 1)));
    if (!byPid)
        return false;
    for (uint32_t node = 0; node < Used; ++node)
        byPid[node] = {Nodes[node].Pid, node};
    std::sort(byPid, byPid + Used,
              [](const TPidNode& a, const TPidNode& b) { return a.Pid != b.Pid ? a.Pid < b.Pid : a.Node < b.Node; });
    uint32_t lastRoot = NoTreeNode;
    // The last child of each node so far, so that appending needs no walk along the siblings.
    auto* lastChild = static_cast<uint32_t*>(HeapAllocZero(sizeof(uint32_t) * (Used ? Used : 1)));
    if (!lastChild) {
        HeapRelease(byPid);
        return false;
    }
    memset(lastChild, 0xFF, sizeof(uint32_t) * Used);
    for (uint32_t node = 0; node < Used; ++node) {
        TProcessTreeNode& process = Nodes[node];
        uint32_t parent = NoTreeNode;
        if (process.ParentKnown) {
            const TPidNode* at = std::lower_bound(byPid, byPid + Used, process.ParentPid,
                                                  [](const TPidNode& item, uint64_t pid) { return item.Pid < pid; });
            for (; at < byPid + Used && at->Pid == process.ParentPid; ++at) {
                if (at->Node == node)
                    continue;
                const TProcessTreeNode& candidate = Nodes[at->Node];
                // An unknown time (0) rules nothing out. For a child started at 50, a candidate
                // that ran from 10 to 20 ended before, one started at 60 is too late, and one
                // started at 30 and still running is taken.
                bool startedLater = candidate.CreateTime && process.CreateTime && candidate.CreateTime > process.CreateTime;
                bool endedBefore = candidate.ExitTime && process.CreateTime && candidate.ExitTime < process.CreateTime;
                if (startedLater || endedBefore)
                    continue;
                // Of several that fit, the one that started last.
                if (parent == NoTreeNode || candidate.CreateTime > Nodes[parent].CreateTime)
                    parent = at->Node;
            }
        }
        // A cycle (two processes naming each other) is broken at the second.
        for (uint32_t up = parent; up != NoTreeNode; up = Nodes[up].Parent)
            if (up == node) {
                // If nodes 0 and 1 name each other, node 0 has taken 1 as its parent; at node 1
                // the walk goes 0, then 1, meets itself, and node 1 becomes a root. As each link
                // is checked before it is set, the chains walked here have an end.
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
    HeapRelease(byPid);
    return true;
}

// A linear scan, so each test costs up to Count comparisons; an empty set has no key.
bool TPidSet::Has(uint64_t key) const
{
    for (size_t i = 0; i < Count; ++i)
        if (Pids[i] == key)
            return true;
    return false;
}
