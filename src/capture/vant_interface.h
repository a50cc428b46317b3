// The capture interface of the program's own legacy filter driver, Vant.sys.
#pragma once
#include "capture/capture_interface.h"
#include "capture/reader_buffer.h"
#include "capture/vant_records.h"

class TVantInterface : public TXSpyInterface {
public:
    TVantInterface();
    ~TVantInterface() override;

#include "capture/back_end_slots.inc"
    DWORD SetCaptureStacks(bool on) override;

    // The read buffer's size, whatever the record allowance: the driver answers a read
    // of any size that holds one record, and the I/O manager allocates a buffered read's
    // whole size from non-paged pool on every read.
    static constexpr size_t ReadBufferBytes = 1u << 20;

    TVantIngestCounters Counters;

protected:
    // The device-control call made on Handle: DeviceIoControl. A test's subclass puts a
    // scripted driver here to produce answers the real driver never gives.
    using TDeviceControl = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    TDeviceControl DeviceControl;

private:
    // One switch query or change (0x84020, 0x84024).
    DWORD Switch(DWORD code, uint32_t request, uint32_t* answer);
    bool SwitchIsOn(DWORD code);
    // 200001 when the driver answers another value than the one sent.
    DWORD SetSwitch(DWORD code, bool on);
    // The driver's device list into a zeroed 64 KB buffer; the bytes returned.
    DWORD ListDevices(uint8_t* list, DWORD* returned);

    TReaderBuffer ReadBuffer;
};
