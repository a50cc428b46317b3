// Puts the stand-in filter manager and its library into the Wine prefix for a test run
// (files, native overrides, a running "FltMgr" service, the test file system) and takes
// everything out again.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "fltmgr/flt_standin_protocol.h"
#include "kernel/minifilter/mspy_protocol.h"

bool InstallStandIns(std::wstring* error);
void RemoveStandIns();

// "<system directory>\" and "<own folder>\".
std::wstring SystemFolder();
std::wstring OwnFolder();

// A client of the port that speaks to the stand-in's control device directly, so that
// the tests see the driver's own statuses and can hand it odd buffers.
class TRawPort {
public:
    TRawPort();
    ~TRawPort();
    TRawPort(const TRawPort&) = delete;
    TRawPort& operator=(const TRawPort&) = delete;

    DWORD ConnectError;  // 0 when connected

    struct TAnswer {
        LONG Status;
        uint32_t Returned;
        std::vector<uint8_t> Output;
    };
    TAnswer Send(const std::vector<uint8_t>& input, uint32_t outputLength, uint32_t inputOffset = 0,
                 uint32_t outputOffset = 0, uint32_t flags = 0, uint32_t preset = 0) const;
    TAnswer Command(uint32_t code, uint32_t outputLength = 0) const;
    TAnswer Command(uint32_t code, uint32_t value, uint32_t outputLength) const;
    // Every waiting record, fetched until the driver has none.
    std::vector<std::vector<uint8_t>> Drain() const;

    HANDLE Handle;
};

FLTSI_STATE StandInState();
// Closes a handle and waits until the close has reached the stand-in (Wine sends it late).
void CloseAndWaitForClients(HANDLE handle, uint32_t clients);
