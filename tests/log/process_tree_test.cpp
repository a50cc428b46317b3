#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_entry.h"
#include "log/log_rows.h"
#include "log/process_list.h"
#include "log/process_tree.h"

namespace {

LONG NoProcesses(void*, ULONG, ULONG* needed)
{
    *needed = 0;
    return 0;
}

// Ids well above the system's, so that the table's snapshot of this machine cannot
// hold them.
constexpr uint64_t Parent = 0x3F00000, ChildA = 0x3F00010, ChildB = 0x3F00020, Orphan = 0x3F00030,
                   Reused = 0x3F00040, Silent = 0x3F00050;

class ProcessTreeTest : public testing::Test {
protected:
    void SetUp() override { Table.Create(NoProcesses); }
    void TearDown() override { Table.Destroy(); }
    void Process(uint64_t pid, const wchar_t* path, uint64_t parent, uint64_t started)
    {
        ASSERT_TRUE(Table.Put(pid, path, 7, ProcessLogged));
        TProcessEntry* entry = Table.Get(pid);
        entry->ParentPid = parent;
        entry->ParentKnown = true;
        entry->CreateTime = started;
    }
    void Row(uint64_t pid)
    {
        TLogEntry* entry = CreateLogEntry(nullptr, 0, nullptr, 0);
        entry->ProcessId = pid;
        entry->Sequence = static_cast<uint32_t>(Rows.TotalCount());
        Rows.Place(entry, false);
    }
    std::wstring Shape(uint32_t node) const
    {
        std::wstring text;
        for (; node != NoTreeNode; node = Tree.Node(node).NextSibling) {
            const TProcessTreeNode& process = Tree.Node(node);
            text += (process.Known ? std::wstring(process.Name()) : L"?") + L":" + std::to_wstring(process.HeldRows);
            if (process.ShownRows != process.HeldRows)
                text += L"/" + std::to_wstring(process.ShownRows);
            if (process.FirstChild != NoTreeNode)
                text += L"(" + Shape(process.FirstChild) + L")";
            text += L" ";
        }
        return text;
    }

    TProcessList Table{};
    TLogRows Rows;
    TProcessTree Tree;
};

bool NotChildB(const TLogEntry& entry, void*)
{
    return entry.ProcessId != ChildB;
}

// A parent with two children, an orphan whose parent issued no row, a process whose
// parent id now names a process that started after it (the id was reused), and one
// the table does not know.
TEST_F(ProcessTreeTest, ShapeByParentWithRowCounts)
{
    Process(Parent, L"C:\\Lab\\shell.exe", 4, 100);
    Process(ChildA, L"C:\\Lab\\childA.exe", Parent, 200);
    Process(ChildB, L"C:\\Lab\\childB.exe", Parent, 300);
    Process(Orphan, L"C:\\Lab\\orphan.exe", 0x3E00000, 150);
    Process(Reused, L"C:\\Lab\\reused.exe", ChildB, 250);  // ChildB started at 300
    for (uint64_t pid : {ChildA, Parent, ChildA, ChildB, Orphan, ChildB, ChildB, Reused, Silent})
        Row(pid);

    ASSERT_TRUE(Tree.Build(Rows, Table));
    EXPECT_EQ(Tree.Count(), 6u);
    // Roots in the order first met: childA's parent is met after it, yet it holds it.
    EXPECT_EQ(Shape(Tree.FirstRoot()), L"shell.exe:1(childA.exe:2 childB.exe:3 ) orphan.exe:1 reused.exe:1 ?:1 ");

    // Counts of the rows shown beside those held.
    ASSERT_TRUE(Rows.ShowOnly(NotChildB, nullptr));
    ASSERT_TRUE(Tree.Build(Rows, Table));
    EXPECT_EQ(Shape(Tree.FirstRoot()), L"shell.exe:1(childA.exe:2 childB.exe:3/0 ) orphan.exe:1 reused.exe:1 ?:1 ");
    EXPECT_EQ(Tree.Find(Orphan), Tree.Node(Tree.FirstRoot()).NextSibling);
    EXPECT_EQ(Tree.Find(0x3E00000), NoTreeNode);
}

// Two processes naming each other as parent (ids reused both ways) cannot hide each
// other: one of them stands at the root.
TEST_F(ProcessTreeTest, ParentCycleIsBroken)
{
    Process(ChildA, L"C:\\Lab\\a.exe", ChildB, 0);
    Process(ChildB, L"C:\\Lab\\b.exe", ChildA, 0);
    Row(ChildA);
    Row(ChildB);
    ASSERT_TRUE(Tree.Build(Rows, Table));
    EXPECT_EQ(Shape(Tree.FirstRoot()), L"b.exe:1(a.exe:1 ) ");
}

TEST_F(ProcessTreeTest, EmptyRowsGiveAnEmptyTree)
{
    ASSERT_TRUE(Tree.Build(Rows, Table));
    EXPECT_EQ(Tree.Count(), 0u);
    EXPECT_EQ(Tree.FirstRoot(), NoTreeNode);
    EXPECT_EQ(Tree.Find(Parent), NoTreeNode);
}


// Instances by parent: a parent with two children, an orphan whose parent issued no
// row, and an id used twice, each instance a node of its own with the child that the
// instance running at its start began.
TEST_F(ProcessTreeTest, InstancesByTheParentThatRanWhenTheyStarted)
{
    auto put = [&](uint64_t pid, const wchar_t* path, uint64_t parent, uint64_t started, uint64_t ended) {
        TProcessFacts facts{};
        facts.Pid = pid;
        facts.ImagePath = path;
        facts.DisplayOffset = 7;
        facts.ParentPid = parent;
        facts.ParentKnown = true;
        facts.CreateTime = started;
        facts.ExitTime = ended;
        uint32_t instance = Table.PutInstance(facts);
        EXPECT_NE(instance, 0u);
        return instance;
    };
    auto row = [&](uint64_t pid, uint32_t instance) {
        TLogEntry* entry = CreateLogEntry(nullptr, 0, nullptr, 0);
        entry->ProcessId = pid;
        SetEntryProcessInstance(*entry, instance);
        Rows.Place(entry, false);
    };
    uint32_t parent = put(Parent, L"C:\\Lab\\shell.exe", 4, 100, 0);
    uint32_t childA = put(ChildA, L"C:\\Lab\\childA.exe", Parent, 200, 0);
    uint32_t childB = put(ChildB, L"C:\\Lab\\childB.exe", Parent, 300, 0);
    uint32_t orphan = put(Orphan, L"C:\\Lab\\orphan.exe", 0x3E00000, 150, 0);
    uint32_t early = put(Reused, L"C:\\Lab\\early.exe", 4, 110, 180);
    uint32_t late = put(Reused, L"C:\\Lab\\later.exe", 4, 400, 0);
    uint32_t ofEarly = put(Silent, L"C:\\Lab\\byEarly.exe", Reused, 150, 0);
    uint32_t ofLate = put(Silent + 0x10, L"C:\\Lab\\byLater.exe", Reused, 450, 0);
    row(ChildA, childA);
    row(Parent, parent);
    row(ChildB, childB);
    row(Orphan, orphan);
    row(Reused, early);
    row(Silent, ofEarly);
    row(Reused, late);
    row(Silent + 0x10, ofLate);
    row(Reused, late);

    ASSERT_TRUE(Tree.Build(Rows, Table));
    EXPECT_EQ(Tree.Count(), 8u);
    EXPECT_EQ(Shape(Tree.FirstRoot()),
              L"shell.exe:1(childA.exe:1 childB.exe:1 ) orphan.exe:1 early.exe:1(byEarly.exe:1 ) "
              L"later.exe:2(byLater.exe:1 ) ");
    // The two instances of the reused id are two nodes, found by their rows' keys.
    TLogEntry probe = {};
    probe.ProcessId = Reused;
    SetEntryProcessInstance(probe, early);
    uint32_t earlyNode = Tree.Find(EntryProcessKey(probe));
    SetEntryProcessInstance(probe, late);
    uint32_t lateNode = Tree.Find(EntryProcessKey(probe));
    ASSERT_NE(earlyNode, NoTreeNode);
    ASSERT_NE(lateNode, NoTreeNode);
    EXPECT_NE(earlyNode, lateNode);
    EXPECT_EQ(Tree.Node(lateNode).HeldRows, 2u);
}
}  // namespace
