/*
 * Sorts a log entry into open, read, write or other and works out whether it failed and how many
 * bytes it moved. The kind and back-end decide first how the function code is read, because the
 * numberings clash: 3 is a read among IRP major codes but a write among the legacy Fast I/O codes.
 * Failure is settled next, since bytes count only for reads and writes that did not fail and have
 * a recorded result.
 */
#include "log/request_facts.h"

#include "log/filter_settings.h"

namespace {

constexpr uint8_t IrpCreate = 0x00;
constexpr uint8_t IrpRead = 0x03;
constexpr uint8_t IrpWrite = 0x04;
// The legacy driver's own Fast I/O codes.
constexpr uint32_t FastIoRead = 2;
constexpr uint32_t FastIoWrite = 3;
constexpr uint32_t FastIoMdlRead = 13;
constexpr uint32_t FastIoMdlWrite = 15;
// No result recorded.
constexpr uint64_t NoInformation = ~0ull;
constexpr uint32_t NoFastIoStatus = 0xFFFFFFFF;

TRequestGroup IrpGroup(uint8_t code)
{
    switch (code) {
    case IrpCreate:
        return GroupOpen;
    case IrpRead:
        return GroupRead;
    case IrpWrite:
        return GroupWrite;
    default:
        return GroupOther;
    }
}

TRequestGroup LegacyFastIoGroup(uint32_t code)
{
    if (code == FastIoRead || code == FastIoMdlRead)
        return GroupRead;
    if (code == FastIoWrite || code == FastIoMdlWrite)
        return GroupWrite;
    return GroupOther;
}

// The top two bits of an NTSTATUS are its severity, and 3 means error: 0xC0000022 fails, while the
// warning 0x80000005 does not. NoFastIoStatus has both bits set too, so it must be excluded by
// value.
bool IsErrorStatus(uint32_t status)
{
    return status != StatusMarker && status != NoFastIoStatus && (status >> 30) == 3;
}

}  // namespace

TRequestFacts GetRequestFacts(const TLogEntry& entry, bool fastIoAsIrp)
{
    TRequestFacts facts{GroupOther, false, 0};
    bool legacyFastIo = false;
    switch (entry.Kind) {
    case KindIrp:
        facts.Group = IrpGroup(static_cast<uint8_t>(entry.MajorFunction));
        break;
    case KindFastIo:
        // A row that names its back-end overrides the caller's flag, which describes the running
        // one.
        if (entry.Backend)
            fastIoAsIrp = entry.Backend == LogBackendFileTrace;
        legacyFastIo = !fastIoAsIrp;
        facts.Group = legacyFastIo ? LegacyFastIoGroup(entry.MajorFunction)
                                   : IrpGroup(static_cast<uint8_t>(entry.MajorFunction));
        break;
    default:
        return facts;  // transaction notifications carry no status
    }
    // A Fast I/O call of the legacy driver answers TRUE or FALSE, not a status.
    facts.Failed = !legacyFastIo && IsErrorStatus(entry.Status);
    if (facts.Group != GroupRead && facts.Group != GroupWrite)
        return facts;
    if (facts.Failed || entry.Information == NoInformation)
        return facts;
    if (legacyFastIo && (entry.Status == 0 || entry.Status == NoFastIoStatus))
        return facts;  // not handled on the fast path: the request comes again as an IRP
    // The two layouts keep the requested length in different places.
    uint32_t length = legacyFastIo ? EntryTail(entry).FastIoLength : static_cast<uint32_t>(entry.Parameters[0]);
    facts.Bytes = entry.Information;
    // With a length of 4096 a result of 5000 counts as 4096. A length of 0 sets no cap.
    if (length && facts.Bytes > length)
        facts.Bytes = length;
    return facts;
}
