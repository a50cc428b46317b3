// A folder where a test plants links as another user would. Wine follows Unix symbolic
// links as Windows follows reparse points, so a link made by the system's "ln" shows
// what a planted mount point or object-manager link does to a program writing there.
#pragma once
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/file_bytes.h"

class TPlantedLinks {
public:
    // A fresh folder under Z:\tmp (the host's /tmp), so that Windows and Unix paths agree.
    explicit TPlantedLinks(const wchar_t* name)
    {
        Folder = L"Z:\\tmp\\" + std::wstring(name) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                 std::to_wstring(++Count());
        CreateDirectoryW(Folder.c_str(), nullptr);
        Protected = Folder + L"\\protected";
        CreateDirectoryW(Protected.c_str(), nullptr);
    }
    // (Wine does not wait for host programs: the folder goes some time later.)
    ~TPlantedLinks() { Run(L"rm -rf " + Unix(Folder)); }

    std::wstring In(const wchar_t* name) const { return Folder + L"\\" + name; }
    std::wstring InProtected(const wchar_t* name) const { return Protected + L"\\" + name; }

    // A symbolic link at `link` leading to `target`, which must exist (delete it
    // afterwards for a link that leads nowhere).
    bool Symlink(const std::wstring& target, const std::wstring& link) const
    {
        if (!Run(L"ln -sfn " + Unix(target) + L" " + Unix(link)))
            return false;
        // The host program runs on its own: wait until the name is there.
        for (int wait = 0; wait < 500; ++wait) {
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileW(link.c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                FindClose(search);
                return true;
            }
            Sleep(10);
        }
        return false;
    }
    bool HardLink(const std::wstring& target, const std::wstring& link) const
    {
        return CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != FALSE;
    }
    // The names the folder holds, without "." and "..", in order.
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((Folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::wstring Folder;
    std::wstring Protected;  // stands for a folder the attacker cannot write

private:
    static std::wstring Unix(const std::wstring& path)
    {
        std::wstring unix = path.substr(2);  // "Z:" is the host's root
        for (wchar_t& c : unix)
            if (c == L'\\')
                c = L'/';
        return L"'" + unix + L"'";
    }
    static int& Count()
    {
        static int count = 0;
        return count;
    }
    // Starts a host shell command line; Wine neither waits for it nor gives its exit code.
    static bool Run(const std::wstring& command)
    {
        std::wstring line = L"/bin/sh -c \"" + command + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return false;
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return true;
    }
};
