// The test file system's commands, sent to its control device the one way every test
// needs: fill the fields a command uses, send it, get the file system's answer.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "test_fs_protocol.h"

// The fields of a command; a call names only those it sets.
struct TTestFsCommand {
    uint32_t Command = 0;
    uint32_t Class = 0;
    uint32_t Length = 0;
    int64_t Offset = 0;
    uint32_t Count = 0;
    const wchar_t* Text = nullptr;  // the mask as text, at most 31 characters
    const void* Mask = nullptr;     // or as bytes, all but the mask's last unit at most
    size_t MaskBytes = 0;
};

// Sends one command; `error` gets 0 or the Win32 error of the control call.
inline TESTFS_RESULT SendTestCommand(const TESTFS_COMMAND& command, DWORD* error = nullptr)
{
    TESTFS_RESULT result = {};
    HANDLE control = CreateFileW(L"\\\\.\\VantTestFsControl", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 0, nullptr);
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(control, TESTFS_IOCTL_SEND, const_cast<TESTFS_COMMAND*>(&command), sizeof(command),
                              &result, sizeof(result), &bytes, nullptr);
    if (error)
        *error = ok ? 0 : GetLastError();
    CloseHandle(control);
    return result;
}

inline TESTFS_COMMAND MakeTestFsCommand(const TTestFsCommand& fields)
{
    TESTFS_COMMAND command = {};
    command.Command = fields.Command;
    command.Class = fields.Class;
    command.Length = fields.Length;
    command.Offset = fields.Offset;
    command.Count = fields.Count;
    if (fields.Text)
        wcsncpy(reinterpret_cast<wchar_t*>(command.Mask), fields.Text, 31);
    else if (fields.Mask)
        memcpy(command.Mask, fields.Mask,
               fields.MaskBytes < sizeof(command.Mask) ? fields.MaskBytes : sizeof(command.Mask) - 2);
    return command;
}

// Sends one command and expects the driver host to answer it.
inline TESTFS_RESULT TestFsCommand(const TTestFsCommand& fields)
{
    DWORD error = 0;
    TESTFS_RESULT result = SendTestCommand(MakeTestFsCommand(fields), &error);
    EXPECT_EQ(error, 0u) << "command " << fields.Command << ": the driver host answers";
    return result;
}

// Creates, reads, writes and queries pend in the file system and complete later (on), or
// complete at once (off). 0 or the Win32 error of the control call.
inline DWORD SetTestFsPending(bool on)
{
    DWORD error = 0;
    SendTestCommand(MakeTestFsCommand({.Command = TESTFS_SET_PENDING, .Count = on ? 1u : 0u}), &error);
    return error;
}
