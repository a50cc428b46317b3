// A suite over the minifilter installed once, by the program's own back-end from its
// resource, over the filter manager's stand-ins; every test fails at once when the
// installation did not succeed.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "capture/create_capture_interface.h"
#include "capture/optional_functions.h"
#include "config/startup_state.h"
#include "log/device_name_map.h"
#include "log/process_list.h"
#include "minifilter/standin_prefix.h"

class TMSpyBackEndSuite : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::wstring error;
        Ready = InstallStandIns(&error);
        if (!Ready) {
            Problem = error;
            return;
        }
        OsVersion = 0x0601;  // what Wine reports; the load order group follows it
        DeviceNameMap.Create();
        ProcessList.Create();
        LoadOptionalFunctions();
        AvailableDrivers = DetermineAvailableDrivers();
        uint32_t choice = DriverMinifilter;
        Capture = CreateCaptureInterface(&choice);
        // The records are those of requests alone unless a test switches stack records on.
        PresetServiceValue(L"CaptureStacks", 0);
        InstallResult = Capture ? Capture->Install() : 8;
    }
    static void TearDownTestSuite()
    {
        if (Capture)
            DestroyCaptureInterface(Capture);
        Capture = nullptr;
        FreeOptionalFunctions();
        if (Ready) {
            ProcessList.Destroy();
            DeviceNameMap.Destroy();
        }
        RemoveStandIns();
    }
    // A value of the service key, written before the installation creates the service.
    static void PresetServiceValue(const wchar_t* name, DWORD value)
    {
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\MSpy", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
    void SetUp() override
    {
        ASSERT_TRUE(Ready) << std::string(Problem.begin(), Problem.end());
        ASSERT_NE(Capture, nullptr);
        ASSERT_EQ(InstallResult, 0u);
    }

    static inline bool Ready = false;
    static inline std::wstring Problem;
    static inline TXSpyInterface* Capture = nullptr;
    static inline DWORD InstallResult = 0;
};
