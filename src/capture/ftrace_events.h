// FileTrace's file events, as its trace session delivers them, and their conversion
// into log entries.
#pragma once
#include <windows.h>
#include <evntrace.h>

#include <cstddef>
#include <cstdint>

// The session's Wnode.Guid, also the event class of every file event.
extern const GUID FileTraceSessionGuid;
// The three providers enabled with a new session, and the per-drive provider whose
// enable flags are the drive mask.
extern const GUID FileTraceProvider1;
extern const GUID FileTraceProvider2;
extern const GUID FileTraceProvider3;
extern const GUID FileTracePerDriveProvider;

// Offsets into a file event's data (little-endian, unaligned).
constexpr uint32_t FileEventStatus = 0x00;
constexpr uint32_t FileEventOperation = 0x04;  // operation code + FileEventOperationBias
constexpr uint32_t FileEventMinor = 0x05;
constexpr uint32_t FileEventSequence = 0x06;
constexpr uint32_t FileEventFastIo = 0x0B;
constexpr uint32_t FileEventIssueTime = 0x0E;
constexpr uint32_t FileEventProcessId = 0x16;
constexpr uint32_t FileEventFileObject = 0x22;
constexpr uint32_t FileEventLengths = 0x46;  // four u32: part 0, parameters, data, part 3
constexpr uint32_t FileEventFixedBytes = 0x56;
constexpr int32_t FileEventOperationBias = 22;

// Where the variable parts of an event lie. Every part lies inside the event.
struct TFileEventParts {
    const uint8_t* Parameters;
    uint32_t ParameterBytes;
    const uint8_t* Data;
    uint32_t DataBytes;
    const uint8_t* Names;
    uint32_t NameBytes;
};

// False when the event does not hold its fixed part, or its four lengths (added
// without overflow) reach past its end.
bool LocateFileEventParts(const uint8_t* event, uint32_t eventBytes, TFileEventParts& parts);

// Writes the path that the name block gives, with its suffix, into `out` (at most
// capacity - 1 units, always terminated) and returns its full length in units.
size_t BuildPathFromNames(const uint8_t* names, uint32_t nameBytes, wchar_t* out, size_t capacity);

// A file event through the common ingestion path: on success the entry has been
// appended to the log store. `threadId` and `completionTime` come from the event's
// header.
bool IngestFileEvent(const uint8_t* event, uint32_t eventBytes, uint64_t threadId, int64_t completionTime);

// The session's event callback: drops empty events, everything while the capture
// switch is off, and events of other classes.
VOID WINAPI FileTraceEventCallback(PEVENT_TRACE event);
