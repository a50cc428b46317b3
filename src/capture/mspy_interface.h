// The capture interface of the program's own minifilter driver, MSpy.sys, through the
// filter manager's user-mode library.
#pragma once
#include "capture/capture_interface.h"
#include "capture/reader_buffer.h"
#include "capture/mspy_records.h"

class TMSpyInterface : public TXSpyInterface {
public:
    TMSpyInterface();
    ~TMSpyInterface() override;

#include "capture/back_end_slots.inc"
    DWORD SetCaptureStacks(bool on) override;

    // Writes the instance keys of the three instances under ServiceKey.
    DWORD WriteInstanceKeys();
    // Whether this filter has an instance on the volume (as the filter manager names it).
    bool HasInstanceOn(const wchar_t* volumeName);

    TMSpyIngestCounters Counters;

private:
    static bool DetachFrom(const wchar_t* volumeName, void* context);
    // One command: FilterSendMessage with the 12-byte form, or the 16-byte form with a value.
    HRESULT Send(uint32_t command, const uint32_t* value, void* reply, DWORD replyBytes, DWORD* returned);
    // Command 5: the state the driver answers, or MSPY_NEW_VOLUMES_UNANSWERED.
    uint32_t NewVolumes(uint32_t value, HRESULT* result);

    TReaderBuffer ReadBuffer;
};
