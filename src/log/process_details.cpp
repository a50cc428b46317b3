#include "log/process_details.h"

#include <sddl.h>
#include <winternl.h>
#include <cstring>
#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"

namespace {

size_t TextUnits(const wchar_t* text)
{
    return text ? wcslen(text) + 1 : 0;
}

const wchar_t* PlaceText(wchar_t*& at, const wchar_t* text)
{
    if (!text)
        return nullptr;
    size_t units = wcslen(text) + 1;
    wmemcpy(at, text, units);
    const wchar_t* placed = at;
    at += units;
    return placed;
}

}  // namespace

TProcessDetails* MakeProcessDetails(const TProcessDetailFacts& facts, TProcessAllocation allocate)
{
    if (!facts.CommandLine && !facts.UserName && !facts.UserSid && !facts.Known)
        return nullptr;
    size_t units = TextUnits(facts.CommandLine) + TextUnits(facts.UserName) + TextUnits(facts.UserSid);
    auto* details = static_cast<TProcessDetails*>(allocate(sizeof(TProcessDetails) + units * sizeof(wchar_t)));
    if (!details)
        return nullptr;
    wchar_t* at = reinterpret_cast<wchar_t*>(details + 1);
    details->CommandLine = PlaceText(at, facts.CommandLine);
    details->UserName = PlaceText(at, facts.UserName);
    details->UserSid = PlaceText(at, facts.UserSid);
    details->SessionId = facts.SessionId;
    details->IntegrityRid = facts.IntegrityRid;
    details->Known = facts.Known;
    details->Wow64 = facts.Wow64;
    return details;
}

namespace {

constexpr PROCESSINFOCLASS ProcessWow64InformationClass = static_cast<PROCESSINFOCLASS>(26);
constexpr PROCESSINFOCLASS ProcessCommandLineInformationClass = static_cast<PROCESSINFOCLASS>(60);
constexpr size_t CommandLineLimitUnits = 32768;

// The command line through the system's own query (Windows 8.1 on); null when it
// cannot be had. The result is a heap block.
wchar_t* QueryCommandLine(HANDLE process)
{
    ULONG needed = 0;
    NtQueryInformationProcess(process, ProcessCommandLineInformationClass, nullptr, 0, &needed);
    if (needed < sizeof(UNICODE_STRING) || needed > sizeof(UNICODE_STRING) + CommandLineLimitUnits * sizeof(wchar_t))
        return nullptr;
    auto* answer = static_cast<UNICODE_STRING*>(HeapAllocZero(needed));
    if (!answer)
        return nullptr;
    wchar_t* text = nullptr;
    if (NtQueryInformationProcess(process, ProcessCommandLineInformationClass, answer, needed, &needed) >= 0 &&
        answer->Buffer) {
        const auto* start = reinterpret_cast<const uint8_t*>(answer);
        const auto* buffer = reinterpret_cast<const uint8_t*>(answer->Buffer);
        size_t units = answer->Length / sizeof(wchar_t);
        // The text must lie inside the answer the system filled.
        if (buffer >= start + sizeof(UNICODE_STRING) && buffer + units * sizeof(wchar_t) <= start + needed) {
            text = static_cast<wchar_t*>(HeapAllocZero((units + 1) * sizeof(wchar_t)));
            if (text)
                memcpy(text, buffer, units * sizeof(wchar_t));
        }
    }
    HeapRelease(answer);
    return text;
}

// The command line from the process's parameters, for a system without that query:
// read from the other process's memory, every length checked.
wchar_t* ReadCommandLineFromParameters(HANDLE process)
{
    PROCESS_BASIC_INFORMATION basic{};
    ULONG bytes = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &bytes) < 0 ||
        !basic.PebBaseAddress)
        return nullptr;
    PEB peb{};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &read) || read != sizeof peb ||
        !peb.ProcessParameters)
        return nullptr;
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &read) ||
        read != sizeof parameters)
        return nullptr;
    size_t units = parameters.CommandLine.Length / sizeof(wchar_t);
    if (!parameters.CommandLine.Buffer || units == 0 || units >= CommandLineLimitUnits)
        return nullptr;
    auto* text = static_cast<wchar_t*>(HeapAllocZero((units + 1) * sizeof(wchar_t)));
    if (!text)
        return nullptr;
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, text, units * sizeof(wchar_t), &read) ||
        read != units * sizeof(wchar_t)) {
        HeapRelease(text);
        return nullptr;
    }
    text[units] = L'\0';
    return text;
}

// Account names by SID: most processes run as one of a few accounts, and a lookup may
// ask a domain controller. Shared by every thread that meets processes.
constexpr uint32_t AccountNameSlots = 16;
constexpr size_t AccountTextUnits = 520;
struct TAccountName {
    wchar_t Sid[192];
    wchar_t Name[AccountTextUnits];
};
TAccountName AccountNames[AccountNameSlots];
uint32_t AccountNamesUsed = 0;
SRWLOCK AccountNamesLock = SRWLOCK_INIT;

// "DOMAIN\name" of a SID (`text` its string form), as a heap block; null when unknown.
wchar_t* AccountNameOf(PSID sid, const wchar_t* text)
{
    auto* name = static_cast<wchar_t*>(HeapAllocZero(AccountTextUnits * sizeof(wchar_t)));
    if (!name)
        return nullptr;
    bool cacheable = wcslen(text) < 192;
    AcquireSRWLockShared(&AccountNamesLock);
    bool found = false;
    for (uint32_t i = 0; cacheable && i < AccountNamesUsed && !found; ++i)
        if (wcscmp(AccountNames[i].Sid, text) == 0) {
            wmemcpy(name, AccountNames[i].Name, AccountTextUnits);
            found = true;
        }
    ReleaseSRWLockShared(&AccountNamesLock);
    if (found)
        return name;
    wchar_t account[256], domain[256];
    DWORD accountUnits = 256, domainUnits = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, account, &accountUnits, domain, &domainUnits, &use)) {
        HeapRelease(name);
        return nullptr;
    }
    account[255] = domain[255] = L'\0';
    FormatText(name, AccountTextUnits, domain[0] ? L"%s\\%s" : L"%s%s", domain, account);
    if (cacheable) {
        AcquireSRWLockExclusive(&AccountNamesLock);
        TAccountName& slot = AccountNames[AccountNamesUsed < AccountNameSlots ? AccountNamesUsed++
                                                                             : GetTickCount() % AccountNameSlots];
        wcscpy(slot.Sid, text);
        wmemcpy(slot.Name, name, AccountTextUnits);
        ReleaseSRWLockExclusive(&AccountNamesLock);
    }
    return name;
}

// The token's user, session and integrity level. The texts are heap blocks.
void ReadToken(HANDLE process, TProcessDetailFacts& facts, wchar_t*& userName, wchar_t*& userSid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return;
    union {
        TOKEN_USER User;
        TOKEN_MANDATORY_LABEL Label;
        uint8_t Bytes[256];
    } answer;
    DWORD bytes = 0;
    if (GetTokenInformation(token, TokenUser, &answer, sizeof answer, &bytes) && IsValidSid(answer.User.User.Sid)) {
        PSID sid = answer.User.User.Sid;
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(sid, &text)) {
            size_t units = wcslen(text) + 1;
            userSid = static_cast<wchar_t*>(HeapAllocZero(units * sizeof(wchar_t)));
            if (userSid)
                wmemcpy(userSid, text, units);
            LocalFree(text);
        }
        if (userSid)
            userName = AccountNameOf(sid, userSid);
    }
    DWORD session = 0;
    if (GetTokenInformation(token, TokenSessionId, &session, sizeof session, &bytes)) {
        facts.SessionId = session;
        facts.Known |= ProcessKnowsSession;
    }
    if (GetTokenInformation(token, TokenIntegrityLevel, &answer, sizeof answer, &bytes) &&
        IsValidSid(answer.Label.Label.Sid)) {
        PUCHAR count = GetSidSubAuthorityCount(answer.Label.Label.Sid);
        if (count && *count > 0) {
            facts.IntegrityRid = *GetSidSubAuthority(answer.Label.Label.Sid, *count - 1u);
            facts.Known |= ProcessKnowsIntegrity;
        }
    }
    CloseHandle(token);
}

}  // namespace

TProcessDetails* ReadProcessDetails(HANDLE process, bool mayReadMemory, bool sessionKnown, uint32_t sessionId,
                                    TProcessAllocation allocate)
{
    TProcessDetailFacts facts{};
    wchar_t* commandLine = QueryCommandLine(process);
    if (!commandLine && mayReadMemory)
        commandLine = ReadCommandLineFromParameters(process);
    wchar_t* userName = nullptr;
    wchar_t* userSid = nullptr;
    ReadToken(process, facts, userName, userSid);
    ULONG_PTR wow64 = 0;
    if (NtQueryInformationProcess(process, ProcessWow64InformationClass, &wow64, sizeof wow64, nullptr) >= 0) {
        facts.Wow64 = wow64 != 0;
        facts.Known |= ProcessKnowsWow64;
    }
    if (!(facts.Known & ProcessKnowsSession) && sessionKnown) {
        facts.SessionId = sessionId;
        facts.Known |= ProcessKnowsSession;
    }
    facts.CommandLine = commandLine;
    facts.UserName = userName;
    facts.UserSid = userSid;
    TProcessDetails* details = MakeProcessDetails(facts, allocate);
    HeapRelease(commandLine);
    HeapRelease(userName);
    HeapRelease(userSid);
    return details;
}

