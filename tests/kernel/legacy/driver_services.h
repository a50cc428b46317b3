// Installs the test file system and the legacy driver as kernel services of the
// Wine prefix for the whole test run, and removes them afterwards.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "support/test_fs_command.h"
#include "test_fs_protocol.h"
#include "vant_protocol.h"

// The program's side of the control device, as the tests use it.
class TVantClient {
public:
    // The driver serves one client at a time, and under Wine the previous client's close
    // arrives after CloseHandle has returned: by default the open is retried until the
    // driver accepts it (within the tests' wait limit).
    explicit TVantClient(bool waitUntilAccepted = true);
    ~TVantClient();
    TVantClient(const TVantClient&) = delete;
    TVantClient& operator=(const TVantClient&) = delete;

    bool Open() const { return Handle != INVALID_HANDLE_VALUE; }
    // DeviceIoControl; returns 0 or the Win32 error, with the bytes returned.
    DWORD Control(DWORD code, const void* input, DWORD inputBytes, void* output, DWORD outputBytes,
                  DWORD* returned = nullptr) const;
    DWORD Attach(const wchar_t* name) const;
    DWORD Detach(const wchar_t* name) const;
    DWORD SetMaxRecords(uint32_t maxRecords) const;
    // The driver's device list, entry by entry; a list that is not whole entries fails the test.
    struct TListedDevice {
        int Logging;
        std::wstring Name;
    };
    std::vector<TListedDevice> ListDevices() const;
    // Reads the log until it is empty.
    std::string ReadAll(DWORD bufferBytes = 65536) const;
    // Reads until at least `records` records have come (a close reaches the driver
    // after CloseHandle has returned) or the wait limit has passed.
    std::string ReadAtLeast(size_t records) const;

    HANDLE Handle;
};

constexpr const wchar_t* TestFsDevice = L"\\Device\\VantTestFs";

// The records of a log read, in order; an inconsistent length fails the test.
std::vector<const VANT_RECORD_HEADER*> SplitRecords(const std::string& log);
// The records point into the log: it must outlive them.
std::vector<const VANT_RECORD_HEADER*> SplitRecords(std::string&& log) = delete;
// The record's path text.
std::wstring RecordPath(const VANT_RECORD_HEADER* record);
