#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver_services.h"

namespace {

constexpr uint8_t IrpMjCreate = 0x00;
constexpr uint8_t IrpMjClose = 0x02;
constexpr uint8_t IrpMjQueryInformation = 0x05;
constexpr uint8_t IrpMjSetInformation = 0x06;
constexpr uint32_t FileOpenByFileId = 0x2000;
constexpr uint32_t FoDirectDeviceOpen = 0x800;
constexpr uint32_t FoVolumeOpen = 0x400000;
constexpr uint32_t FileStandardInformation = 5;

constexpr uint32_t StatLookups = 2;
constexpr uint32_t StatHits = 3;
constexpr uint32_t StatUncached = 5;
constexpr uint32_t StatDropped = 8;

const std::wstring Device = TestFsDevice;

const VANT_IRP_RECORD* AsIrp(const VANT_RECORD_HEADER* header)
{
    return reinterpret_cast<const VANT_IRP_RECORD*>(header);
}

// Files that the test file system opens through the driver, by name or identifier, and
// what it answers when asked for their names.
class LegacyFileNames : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Client.Open());
        SetAllowances(1000);
        ASSERT_EQ(Client.Attach(TestFsDevice), 0u);
        SetAnswer(TESTFS_FILE_NAME);
        Client.ReadAll();
        CountNameQueries();
    }
    void TearDown() override
    {
        while (Opened > 0)
            Close();
        SetAnswer(TESTFS_FILE_NAME);
        SetPending(false);
    }

    static TESTFS_RESULT Command(uint32_t code, const void* mask = nullptr, size_t maskBytes = 0, uint32_t infoClass = 0,
                                 uint32_t length = 0, uint32_t count = 0, int64_t offset = 0)
    {
        TESTFS_COMMAND command = {};
        command.Command = code;
        command.Class = infoClass;
        command.Length = length;
        command.Count = count;
        command.Offset = offset;
        if (mask)
            memcpy(command.Mask, mask, maskBytes < sizeof(command.Mask) ? maskBytes : sizeof(command.Mask) - 2);
        DWORD error = 0;
        TESTFS_RESULT result = SendTestCommand(command, &error);
        EXPECT_EQ(error, 0u) << code;
        return result;
    }
    void SetAllowances(uint32_t maxNames)
    {
        uint32_t options[2] = {maxNames, 10000};
        ASSERT_EQ(Client.Control(VANT_IOCTL_SET_OPTIONS, options, sizeof(options), nullptr, 0), 0u);
    }
    static void SetAnswer(const std::wstring& name, uint32_t repeat = 1, uint32_t claimedBytes = 0,
                          uint32_t failure = 0)
    {
        Command(TESTFS_SET_NAME_ANSWER, name.c_str(), (name.size() + 1) * 2, failure, claimedBytes, repeat);
    }
    static void SetPending(bool on) { Command(TESTFS_SET_PENDING, nullptr, 0, 0, 0, on ? 1 : 0); }
    static uint64_t CountNameQueries() { return Command(TESTFS_COUNT_NAME_QUERIES).Information; }

    // Opens a file by name; `related` makes the newest open file its related file object.
    uint32_t Create(const std::wstring& name, uint32_t flags = 0, bool related = false)
    {
        TESTFS_RESULT result =
            Command(TESTFS_CREATE_FILE, name.c_str(), (name.size() + 1) * 2, 0, 0, flags, related ? 1 : 0);
        if (result.Status == 0)
            ++Opened;
        return result.Status;
    }
    // Opens a file by an identifier of `bytes` bytes.
    void CreateById(const void* id, uint32_t bytes)
    {
        TESTFS_RESULT result = Command(TESTFS_CREATE_FILE, id, bytes, FileOpenByFileId, bytes);
        ASSERT_EQ(result.Status, 0u);
        ++Opened;
    }
    void Close()
    {
        Command(TESTFS_SEND_CLOSE);
        --Opened;
    }
    TESTFS_RESULT Query() { return Command(TESTFS_SEND_QUERY_INFORMATION, nullptr, 0, FileStandardInformation, 24); }

    // The paths of the records logged since the last call, with their major codes.
    std::vector<std::pair<uint8_t, std::wstring>> Logged()
    {
        std::string log = Client.ReadAll();
        std::vector<std::pair<uint8_t, std::wstring>> paths;
        for (const VANT_RECORD_HEADER* record : SplitRecords(log))
            paths.emplace_back(AsIrp(record)->MajorFunction, RecordPath(record));
        return paths;
    }
    std::wstring LoggedPath()
    {
        auto paths = Logged();
        EXPECT_EQ(paths.size(), 1u);
        return paths.empty() ? L"" : paths.back().second;
    }
    std::vector<uint32_t> Statistics()
    {
        std::vector<uint32_t> counters(VANT_STATISTICS_COUNT);
        EXPECT_EQ(Client.Control(VANT_IOCTL_GET_STATISTICS, nullptr, 0, counters.data(), 52), 0u);
        return counters;
    }

    TVantClient Client;
    int Opened = 0;
};

// What a create is logged with, by what it opens.
TEST_F(LegacyFileNames, ACreateIsNamedByWhatItOpens)
{
    struct TCase {
        const wchar_t* FileName;
        uint32_t Flags;
        std::wstring Expected;
    };
    const TCase cases[] = {
        {L"\\dir\\file.txt", 0, Device + L"\\dir\\file.txt"},
        {L"\\dir\\", 0, Device + L"\\dir"},  // a trailing backslash goes
        {L"\\", 0, Device},
        {L"\\a:\\", 0, Device + L"\\a:\\"},  // ... but not after a colon
        {L"", 0, Device},                    // the volume itself
        {L"\\ignored", FoVolumeOpen, Device},
        {L"\\ignored", FoDirectDeviceOpen, Device},
    };
    for (const TCase& c : cases) {
        ASSERT_EQ(Create(c.FileName, c.Flags), 0u) << testing::PrintToString(std::wstring(c.FileName));
        auto paths = Logged();
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].first, IrpMjCreate);
        EXPECT_EQ(paths[0].second, c.Expected) << testing::PrintToString(std::wstring(c.FileName));
        // The name is cached: the close finds it there.
        Close();
        EXPECT_EQ(LoggedPath(), c.Expected) << "close of " << testing::PrintToString(std::wstring(c.FileName));
    }
}

// A create relative to an open file: the file system names the related file, and one
// backslash joins the two.
TEST_F(LegacyFileNames, ARelativeCreateJoinsTheRelatedFilesName)
{
    struct TCase {
        const wchar_t* RelatedName;
        uint32_t Failure;
        const wchar_t* FileName;
        std::wstring Expected;
    };
    const TCase cases[] = {
        {L"\\dir", 0, L"sub.txt", Device + L"\\dir\\sub.txt"},
        {L"\\dir\\", 0, L"sub.txt", Device + L"\\dir\\sub.txt"},
        {L"\\dir", 0, L"\\sub.txt", Device + L"\\dir\\sub.txt"},
        {L"\\dir", 0xC0000022, L"sub.txt", Device + L"...\\sub.txt"},
    };
    ASSERT_EQ(Create(L"\\dir"), 0u);
    for (const TCase& c : cases) {
        SetAnswer(c.RelatedName, 1, 0, c.Failure);
        Client.ReadAll();
        ASSERT_EQ(Create(c.FileName, 0, true), 0u);
        EXPECT_EQ(LoggedPath(), c.Expected) << testing::PrintToString(std::wstring(c.RelatedName));
        Close();
        // A name built without the related file's name is not cached.
        EXPECT_EQ(LoggedPath(), c.Failure ? Device + L"[-=Not In Cache=-]" : c.Expected);
    }
}

// Creates by file identifier (8 bytes) and object identifier (16, or 18 with a leading
// character), logged as the identifier in hexadecimal and never cached.
TEST_F(LegacyFileNames, ACreateByIdentifierShowsTheIdentifier)
{
    const uint8_t objectId[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                  0x01, 0x00, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
    uint8_t withPrefix[18] = {'\\', 0};
    memcpy(withPrefix + 2, objectId, 16);
    const uint64_t fileId = 0x0123456789ABCDEFull;
    struct TCase {
        const void* Id;
        uint32_t Bytes;
        std::wstring Expected;
    };
    const TCase cases[] = {
        {&fileId, 8, Device + L"<0123456789abcdef>"},
        {objectId, 16, Device + L"<12345678-9abc-def0-0001-4523cdab8967>"},
        {withPrefix, 18, Device + L"<12345678-9abc-def0-0001-4523cdab8967>"},
        {objectId, 5, Device + L"[-=Unknown ID (Len=5)=-]"},
        {objectId, 12, Device + L"[-=Unknown ID (Len=12)=-]"},
    };
    for (const TCase& c : cases) {
        CreateById(c.Id, c.Bytes);
        EXPECT_EQ(LoggedPath(), c.Expected) << c.Bytes;
        Close();
        EXPECT_EQ(LoggedPath(), Device + L"[-=Not In Cache=-]") << c.Bytes;
    }
}

// Outside a create the file system is asked once; the cache answers after that.
TEST_F(LegacyFileNames, NamesComeFromTheFileSystemAndThenFromTheCache)
{
    const uint64_t fileId = 7;
    ASSERT_EQ(Client.Control(VANT_IOCTL_RESET_STATISTICS, nullptr, 0, nullptr, 0), 0u);
    CreateById(&fileId, 8);  // lookup 1, not cached
    Client.ReadAll();
    EXPECT_EQ(Query().Status, 0u);  // lookup 2, asked of the file system
    EXPECT_EQ(LoggedPath(), Device + TESTFS_FILE_NAME);
    EXPECT_EQ(CountNameQueries(), 1u);
    EXPECT_EQ(Query().Status, 0u);  // lookup 3, a hit
    EXPECT_EQ(LoggedPath(), Device + TESTFS_FILE_NAME);
    EXPECT_EQ(CountNameQueries(), 0u);
    // A Fast I/O call finds it in the cache too.
    TESTFS_COMMAND read = {};
    read.Command = TESTFS_FASTIO_READ;
    read.Length = 4;
    SendTestCommand(read);  // lookup 4, a hit
    EXPECT_EQ(LoggedPath(), Device + TESTFS_FILE_NAME);
    Close();  // lookup 5, a hit; dropped
    EXPECT_EQ(LoggedPath(), Device + TESTFS_FILE_NAME);
    EXPECT_EQ(Create(L"\\missing.txt"), 0xC0000034u);  // lookup 6, cached, dropped when the create fails
    EXPECT_EQ(LoggedPath(), Device + L"\\missing.txt");

    auto counters = Statistics();
    EXPECT_EQ(counters[StatLookups], 6u);
    EXPECT_EQ(counters[StatHits], 3u);
    EXPECT_EQ(counters[StatUncached], 1u);
    EXPECT_EQ(counters[StatDropped], 2u);
    EXPECT_EQ(CountNameQueries(), 0u);
}

// After a rename the next request asks the file system for the new name; other changes
// of a file's information keep the cached name.
TEST_F(LegacyFileNames, ARenameMakesTheNextRequestAskAgain)
{
    ASSERT_EQ(Create(TESTFS_FILE_NAME), 0u);
    Client.ReadAll();
    Command(TESTFS_SEND_RENAME, L"\\dir\\kept.txt", 28, 0, 0, 1);  // not a rename: another class
    Query();
    EXPECT_EQ(CountNameQueries(), 0u);
    Command(TESTFS_SEND_RENAME, L"\\dir\\renamed.txt", 34);
    Query();
    EXPECT_EQ(CountNameQueries(), 1u);
    auto paths = Logged();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].first, IrpMjSetInformation);
    EXPECT_EQ(paths[0].second, Device + TESTFS_FILE_NAME);
    EXPECT_EQ(paths[1].second, Device + TESTFS_FILE_NAME);
    EXPECT_EQ(paths[2].first, IrpMjSetInformation);
    EXPECT_EQ(paths[2].second, Device + TESTFS_FILE_NAME);  // looked up before the rename
    EXPECT_EQ(paths[3].first, IrpMjQueryInformation);
    EXPECT_EQ(paths[3].second, Device + L"\\dir\\renamed.txt");
}

// A rename sent as FileRenameInformationEx (class 65, with flags) is a rename too.
TEST_F(LegacyFileNames, ARenameWithFlagsMakesTheNextRequestAskAgain)
{
    ASSERT_EQ(Create(TESTFS_FILE_NAME), 0u);
    Client.ReadAll();
    Command(TESTFS_SEND_RENAME, L"\\dir\\renamed.txt", 34, 0, 0, 2);
    Query();
    EXPECT_EQ(CountNameQueries(), 1u);
    auto paths = Logged();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].first, IrpMjSetInformation);
    EXPECT_EQ(paths[1].second, Device + L"\\dir\\renamed.txt");
}

// A create answered STATUS_REPARSE is reissued elsewhere and its file object discarded
// without a close: the name cached for it goes, and with it its slot of "MaxNames".
TEST_F(LegacyFileNames, AReparsedCreateLeavesNoNameBehind)
{
    constexpr uint32_t StatusReparse = 0x104;
    SetAllowances(1);
    EXPECT_EQ(Create(L"\\link\\reparse.txt"), StatusReparse);
    ASSERT_EQ(Create(L"\\other.txt"), 0u);
    Query();
    auto paths = Logged();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].first, IrpMjCreate);
    EXPECT_EQ(paths[0].second, Device + L"\\link\\reparse.txt");
    EXPECT_EQ(paths[1].first, IrpMjCreate);
    EXPECT_EQ(paths[1].second, Device + L"\\other.txt");
    EXPECT_EQ(paths[2].first, IrpMjQueryInformation);
    EXPECT_EQ(paths[2].second, Device + L"\\other.txt");
    EXPECT_EQ(CountNameQueries(), 0u) << "the query found the name in the cache";
    SetAllowances(1000);
}

// What the file system answers, and what the driver makes of it.
TEST_F(LegacyFileNames, TheFileSystemsAnswerIsBoundedByItsBuffer)
{
    const std::wstring part = L"\\0123456789";
    std::wstring long200;
    for (int i = 0; i < 20; ++i)
        long200 += part;
    struct TCase {
        const char* Name;
        uint32_t Repeat;
        uint32_t ClaimedBytes;
        uint32_t Failure;
        bool Pending;
        std::wstring Expected;
        uint64_t Queries;
    };
    const TCase cases[] = {
        {"fits the first buffer", 1, 0, 0, false, Device + part, 1},
        {"asked again in a larger buffer", 20, 0, 0, false, Device + long200, 2},
        {"answered later", 20, 0, 0, true, Device + long200, 2},
        {"cut to what a record holds", 40, 0, 0, false, (Device + long200 + long200).substr(0, 259), 2},
        {"a length beyond the buffer", 1, 4000, 0, false, Device + L"[-=Error 0xc0000004 Getting Name=-]", 1},
        {"a length past any buffer", 1, 0xFFFFFFF0u, 0, false, Device + L"[-=Error 0xc0000004 Getting Name=-]", 1},
        {"a failure", 1, 0, 0xC0000022, false, Device + L"[-=Error 0xc0000022 Getting Name=-]", 1},
    };
    const uint64_t fileId = 9;
    for (const TCase& c : cases) {
        SetAnswer(part, c.Repeat, c.ClaimedBytes, c.Failure);
        SetPending(c.Pending);
        CreateById(&fileId, 8);
        Client.ReadAll();
        CountNameQueries();
        Query();
        std::string log = Client.ReadAll();
        auto records = SplitRecords(log);
        ASSERT_EQ(records.size(), 1u) << c.Name;
        std::wstring path = RecordPath(records[0]);
        EXPECT_EQ(path, c.Expected) << c.Name;
        EXPECT_EQ(records[0]->Length, (VANT_RECORD_MIN_LENGTH + path.size() * 2 + 2 + 7) / 8 * 8) << c.Name;
        EXPECT_EQ(CountNameQueries(), c.Queries) << c.Name;
        // A name the file system did not give is not cached; a name it gave is.
        Query();
        EXPECT_EQ(CountNameQueries(), c.ClaimedBytes || c.Failure ? 1u : 0u) << c.Name;
        Client.ReadAll();
        SetPending(false);
        Close();
        Client.ReadAll();
    }
}

// "MaxNames" bounds the names cached; a close of the control device empties the cache and
// gives the whole allowance back, so a new client names files again.
TEST_F(LegacyFileNames, TheNameAllowanceIsWholeAgainAfterTheClientCloses)
{
    SetAllowances(2);
    ASSERT_EQ(Create(L"\\one"), 0u);
    ASSERT_EQ(Create(L"\\two"), 0u);
    ASSERT_EQ(Create(L"\\three"), 0u);
    auto paths = Logged();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].second, Device + L"\\one");
    EXPECT_EQ(paths[1].second, Device + L"\\two");
    EXPECT_EQ(paths[2].second, L"[-=Out Of Buffers=-]");

    for (int round = 0; round < 3; ++round) {
        CloseHandle(Client.Handle);
        TVantClient next;  // waits until the close has been flushed
        Client.Handle = next.Handle;
        next.Handle = INVALID_HANDLE_VALUE;
        ASSERT_TRUE(Client.Open());
        SetAllowances(2);
        ASSERT_EQ(Create(L"\\four"), 0u);
        ASSERT_EQ(Create(L"\\five"), 0u);
        paths = Logged();
        ASSERT_EQ(paths.size(), 2u) << round;
        EXPECT_EQ(paths[0].second, Device + L"\\four") << round;
        EXPECT_EQ(paths[1].second, Device + L"\\five") << round;
        Close();
        Close();
        Client.ReadAll();
    }
    SetAllowances(1000);
}

}  // namespace
