// The process instances the log's rows name, as a tree by parent, with the rows each
// issued. An instance's parent is the instance of its parent id that ran when it
// started; one whose parent issued no row, is unknown, or started after it or ended
// before it (the id was reused) stands at the root. Two instances under one id are
// two nodes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "log/log_rows.h"
#include "log/process_list.h"

constexpr uint32_t NoTreeNode = 0xFFFFFFFF;

struct TProcessTreeNode {
    uint64_t Key;  // EntryProcessKey of its rows
    uint32_t Instance;  // in the process table; 0 for rows that name none
    uint64_t Pid;
    uint64_t ParentPid;
    bool ParentKnown;
    bool Known;  // the process table has the process
    uint32_t ProcessFlags;
    uint64_t CreateTime;
    uint64_t ExitTime;
    uint64_t HeldRows;   // every row held
    uint64_t ShownRows;  // the rows in view
    uint32_t Parent;       // NoTreeNode at the root
    uint32_t FirstChild;   // in the order first met
    uint32_t NextSibling;
    wchar_t ImagePath[ProcessPathUnits];
    uint32_t NameOffset;  // where the Process column's name starts in ImagePath
    const wchar_t* Name() const { return ImagePath + NameOffset; }
};

class TProcessTree {
public:
    TProcessTree() = default;
    ~TProcessTree();
    TProcessTree(const TProcessTree&) = delete;
    TProcessTree& operator=(const TProcessTree&) = delete;

    // Counts the rows of every process named and links the processes by parent;
    // false when memory ran out (the tree is empty then).
    bool Build(const TLogRows& rows, TProcessList& table);
    uint32_t Count() const { return Used; }
    const TProcessTreeNode& Node(uint32_t index) const { return Nodes[index]; }
    // The roots, in the order first met, linked through NextSibling.
    uint32_t FirstRoot() const { return Root; }
    // The node of rows' EntryProcessKey (for rows without an instance, their process
    // id); NoTreeNode when none.
    uint32_t Find(uint64_t key) const;

private:
    void Reset();
    uint32_t Slot(uint64_t key) const;
    bool Grow();
    uint32_t Add(const TLogEntry& entry);
    bool LinkParents();

    TProcessTreeNode* Nodes = nullptr;
    uint32_t Used = 0;
    uint32_t Capacity = 0;
    uint32_t* Index = nullptr;  // open addressing by id: node numbers, NoTreeNode free
    uint32_t IndexSize = 0;     // a power of two, at least twice Capacity
    uint32_t Root = NoTreeNode;
};

// The keys (EntryProcessKey) of a node and of all its descendants, for filtering
// rows by them.
struct TPidSet {
    const uint64_t* Pids;
    size_t Count;
    bool Has(uint64_t key) const;
};
