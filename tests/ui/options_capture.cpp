#include "ui/options_capture.h"

TOptionsCapture::TOptionsCapture(const wchar_t* serviceName, uint32_t features, bool connected)
{
    ServiceName = serviceName;
    Features = features;
    // Any handle that is neither null nor invalid reads as a connected driver; it is
    // never used as one.
    Handle = connected ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
}

TOptionsCapture::~TOptionsCapture()
{
    if (Handle)
        CloseHandle(Handle);
    Handle = nullptr;
}

DWORD TOptionsCapture::SetOptions(uint32_t maxRecords, uint32_t maxNames)
{
    Calls.push_back(L"SetOptions(" + std::to_wstring(maxRecords) + L"," + std::to_wstring(maxNames) + L")");
    return OptionResult;
}

DWORD TOptionsCapture::SetCaptureStacks(bool on)
{
    Calls.push_back(on ? L"SetCaptureStacks(1)" : L"SetCaptureStacks(0)");
    return OptionResult;
}

DWORD TOptionsCapture::SetNameQueryMethod(uint32_t method)
{
    Calls.push_back(L"SetNameQueryMethod(" + std::to_wstring(method) + L")");
    return OptionResult;
}

DWORD TOptionsCapture::GetStatistics(TDriverStatistics& statistics)
{
    // The counters are copied even when StatisticsResult reports an error, so a caller has to go
    // by the result.
    statistics = Statistics;
    return StatisticsResult;
}

DWORD TOptionsCapture::ResetStatistics()
{
    Calls.push_back(L"ResetStatistics");
    // A read after the reset yields zeros.
    Statistics = TDriverStatistics{};
    return 0;
}

void TOptionsCapture::FormatMoreInfo(const TLogEntry&, wchar_t* buffer, size_t capacity, bool)
{
    if (capacity)
        buffer[0] = L'\0';
}
