// Transaction records, through the test file system's stand-in for the kernel transaction
// manager (test_transactions.c): creates on the test file system carry the newest open
// transaction, and ending the transactions sends the notifications. The driver hosts
// poison freed memory (support/driver_install.cpp), so an enlistment entry or a file
// object used after its free ends the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_services.h"

namespace {

constexpr uint32_t NotifyPrePrepare = 0x1;
constexpr uint32_t NotifyPrepare = 0x2;
constexpr uint32_t NotifyCommit = 0x4;
constexpr uint32_t NotifyRollback = 0x8;
constexpr uint32_t StatusReparse = 0x104;

TESTFS_RESULT Command(uint32_t code, uint32_t count = 0, const wchar_t* text = L"")
{
    return TestFsCommand({.Command = code, .Count = count, .Text = text});
}

const VANT_TRANSACTION_RECORD* AsTransaction(const VANT_RECORD_HEADER* header)
{
    return reinterpret_cast<const VANT_TRANSACTION_RECORD*>(header);
}

// The legacy driver attached to the test file system, no transaction open.
class LegacyTransactions : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Client.Open());
        ASSERT_EQ(Client.SetMaxRecords(10000), 0u);
        ASSERT_EQ(Client.Attach(TestFsDevice), 0u);
        Command(TESTFS_END_TRANSACTIONS, 1);
        Client.ReadAll();
    }
    void TearDown() override
    {
        Command(TESTFS_END_TRANSACTIONS, 1);
        Client.ReadAll();
    }

    // Opens `name` on the test file system in the newest open transaction; the file stays open.
    static uint64_t Open(const wchar_t* name, uint32_t expectedStatus = 0)
    {
        TESTFS_RESULT created = Command(TESTFS_CREATE_FILE, 0, name);
        EXPECT_EQ(created.Status, expectedStatus) << testing::PrintToString(std::wstring(name));
        return created.Information;
    }
    // The driver's enlistments: handles open, and enlisted in open transactions.
    static std::pair<uint64_t, uint32_t> Enlistments()
    {
        TESTFS_RESULT counted = Command(TESTFS_COUNT_ENLISTMENTS);
        return {counted.Information, counted.Answer};
    }
    uint32_t RefusedEnlistments() const
    {
        uint32_t statistics[VANT_STATISTICS_COUNT] = {};
        EXPECT_EQ(Client.Control(VANT_IOCTL_GET_STATISTICS, nullptr, 0, statistics, sizeof(statistics)), 0u);
        return statistics[VANT_STAT_ENLISTMENTS_REFUSED];
    }
    static std::vector<const VANT_TRANSACTION_RECORD*> TransactionRecords(const std::string& log)
    {
        std::vector<const VANT_TRANSACTION_RECORD*> records;
        for (const VANT_RECORD_HEADER* record : SplitRecords(log)) {
            if ((record->Flags & VANT_RECORD_TYPE_MASK) == VANT_RECORD_TRANSACTION)
                records.push_back(AsTransaction(record));
        }
        return records;
    }

    TVantClient Client;
};

// The transaction manager may end an enlistment the moment it exists, before its creation
// has returned; the entry the notification ends is listed and referenced by then.
TEST_F(LegacyTransactions, ARollbackBeforeTheEnlistmentsCreationReturnsEndsAListedEntry)
{
    const uint64_t transaction = Command(TESTFS_BEGIN_TRANSACTION).Information;
    Command(TESTFS_ROLLBACK_IN_ENLIST);
    const uint64_t fileObject = Open(L"\\tx\\early.txt");
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{0}, 0u)) << "the handle is closed once the creation returned";

    std::string log = Client.ReadAll();
    auto records = TransactionRecords(log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->NotificationMask, NotifyRollback);
    EXPECT_EQ(records[0]->Transaction, transaction);
    EXPECT_EQ(records[0]->FileObject, fileObject);
    EXPECT_EQ(RecordPath(&records[0]->Header), std::wstring(TestFsDevice) + L"\\tx\\early.txt");
    EXPECT_EQ(Command(TESTFS_END_TRANSACTIONS).Information, 0u) << "nothing is left to notify";
    Command(TESTFS_SEND_CLOSE);
}

// Created, closed (its file object freed), then committed: the notifications name the
// file as it was opened, without touching the freed object.
TEST_F(LegacyTransactions, ACommitAfterTheFileIsClosedNamesTheFileAsItWasOpened)
{
    const uint64_t transaction = Command(TESTFS_BEGIN_TRANSACTION).Information;
    const uint64_t fileObject = Open(L"\\tx\\closed.txt");
    Command(TESTFS_SEND_CLOSE);
    Client.ReadAll();

    EXPECT_EQ(Command(TESTFS_END_TRANSACTIONS).Information, 3u);
    std::string log = Client.ReadAll();
    auto records = TransactionRecords(log);
    ASSERT_EQ(records.size(), 3u);
    const uint32_t masks[] = {NotifyPrePrepare, NotifyPrepare, NotifyCommit};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->NotificationMask, masks[i]);
        EXPECT_EQ(records[i]->Transaction, transaction);
        EXPECT_EQ(records[i]->FileObject, fileObject);
        EXPECT_EQ(RecordPath(&records[i]->Header), std::wstring(TestFsDevice) + L"\\tx\\closed.txt");
    }
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{0}, 0u));
}

// STATUS_REPARSE is a success status, but the I/O manager discards the file object.
TEST_F(LegacyTransactions, AReparsedCreateDoesNotEnlist)
{
    Command(TESTFS_BEGIN_TRANSACTION);
    Open(L"\\tx\\reparse.txt", StatusReparse);
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{0}, 0u));
    EXPECT_EQ(Command(TESTFS_END_TRANSACTIONS).Information, 0u);
    EXPECT_TRUE(TransactionRecords(Client.ReadAll()).empty());
}

// Every create of a transaction on the volume shares one enlistment (and one kernel
// handle); the notifications name the first file.
TEST_F(LegacyTransactions, CreatesInOneTransactionShareOneEnlistment)
{
    const uint64_t first = Command(TESTFS_BEGIN_TRANSACTION).Information;
    Open(L"\\tx\\a.txt");
    const uint64_t second = Command(TESTFS_BEGIN_TRANSACTION).Information;
    constexpr int SecondsCreates = 20;
    for (int i = 0; i < SecondsCreates; ++i)
        Open(i == 0 ? L"\\tx\\b.txt" : L"\\tx\\more.txt");
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{2}, 2u)) << "one per transaction";
    for (int i = 0; i < SecondsCreates + 1; ++i)
        Command(TESTFS_SEND_CLOSE);
    Client.ReadAll();

    EXPECT_EQ(Command(TESTFS_END_TRANSACTIONS).Information, 6u);
    std::string log = Client.ReadAll();
    auto records = TransactionRecords(log);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0]->Transaction, first);
    EXPECT_EQ(RecordPath(&records[0]->Header), std::wstring(TestFsDevice) + L"\\tx\\a.txt");
    EXPECT_EQ(records[3]->Transaction, second);
    EXPECT_EQ(RecordPath(&records[3]->Header), std::wstring(TestFsDevice) + L"\\tx\\b.txt");
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{0}, 0u));
}

// Open transactions beyond the ceiling are not enlisted, and the statistics count them.
TEST_F(LegacyTransactions, TheEnlistmentCeilingRefusesAndCountsTransactionsBeyondIt)
{
    ASSERT_EQ(Client.Control(VANT_IOCTL_RESET_STATISTICS, nullptr, 0, nullptr, 0), 0u);
    auto openOne = [&] {
        Command(TESTFS_BEGIN_TRANSACTION);
        Open(L"\\tx\\many.txt");
        Command(TESTFS_SEND_CLOSE);
    };
    for (uint32_t i = 0; i < VANT_MAX_ENLISTMENTS; ++i) {
        openOne();
        if (i % 1000 == 999)
            Client.ReadAll();
    }
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{VANT_MAX_ENLISTMENTS}, VANT_MAX_ENLISTMENTS));
    EXPECT_EQ(RefusedEnlistments(), 0u);

    openOne();
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{VANT_MAX_ENLISTMENTS}, VANT_MAX_ENLISTMENTS));
    EXPECT_EQ(RefusedEnlistments(), 1u);
    Client.ReadAll();

    // Once they end, a new transaction is enlisted again.
    EXPECT_EQ(Command(TESTFS_END_TRANSACTIONS, 1).Information, VANT_MAX_ENLISTMENTS);
    Client.ReadAll();
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{0}, 0u));
    openOne();
    EXPECT_EQ(Enlistments(), std::make_pair(uint64_t{1}, 1u));
    EXPECT_EQ(RefusedEnlistments(), 1u);
}

}  // namespace
