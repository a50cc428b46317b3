// Stands in for the reading of a file's security in the test builds: Wine gives every
// file the same owner and access list, so the tests say which files others can change.
// VANTREL_TEST_SECURITY holds entries "<full path>=<SDDL>" separated by "|"; every other
// file reads as one that only the administrators and the system can change.
#include <windows.h>
#include <sddl.h>

#include <string>

extern "C" DWORD __wrap_ReadAdminOnlySecurity(const wchar_t* path, PSECURITY_DESCRIPTOR* descriptor)
{
    auto normal = [](std::wstring text) {
        wchar_t full[MAX_PATH * 2];
        DWORD length = GetFullPathNameW(text.c_str(), MAX_PATH * 2, full, nullptr);
        if (length > 0 && length < MAX_PATH * 2)
            text = full;
        while (text.size() > 3 && text.back() == L'\\')
            text.pop_back();
        return text;
    };
    std::wstring sddl = L"O:BAG:SYD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)";
    wchar_t table[16384];
    DWORD length = GetEnvironmentVariableW(L"VANTREL_TEST_SECURITY", table, 16384);
    if (length > 0 && length < 16384) {
        std::wstring entries = table, wanted = normal(path);
        for (size_t start = 0; start <= entries.size();) {
            size_t end = entries.find(L'|', start);
            if (end == std::wstring::npos)
                end = entries.size();
            std::wstring entry = entries.substr(start, end - start);
            size_t equals = entry.rfind(L'=');
            if (equals != std::wstring::npos &&
                CompareStringOrdinal(normal(entry.substr(0, equals)).c_str(), -1, wanted.c_str(), -1, TRUE) ==
                    CSTR_EQUAL)
                sddl = entry.substr(equals + 1);
            start = end + 1;
        }
    }
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor, nullptr)
               ? 0
               : GetLastError();
}
