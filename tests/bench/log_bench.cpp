// Cost of the per-request path work: wildcard matching and device-name translation
// over a large set of realistic native paths.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/device_name_map.h"
#include "log/wildcard.h"

namespace {

// Indexed by letter from A, so C: is entry 2 and Z: is entry 25; null means that the letter has no
// drive.
const wchar_t* const Targets[DriveLetterCount] = {
    nullptr, nullptr, L"\\Device\\HarddiskVolume1", L"\\Device\\HarddiskVolume3", L"\\Device\\HarddiskVolume10",
    L"\\Device\\CdRom0", L"\\Device\\HarddiskVolume11", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    L"\\Device\\LanmanRedirector\\;Y:00000000000003e7\\fileserver\\projects",
    L"\\Device\\LanmanRedirector\\;Z:00000000000003e7\\fileserver\\home"};

// A target that doesn't fit is refused, not cut short. The length is in bytes without a
// terminator, and `letter` must be an upper-case drive letter, as it indexes the table directly.
bool BenchQuery(wchar_t letter, wchar_t* buffer, uint32_t capacityBytes, uint32_t* lengthBytes)
{
    const wchar_t* target = Targets[letter - L'A'];
    if (!target || wcslen(target) * sizeof(wchar_t) > capacityBytes)
        return false;
    *lengthBytes = static_cast<uint32_t>(wcslen(target) * sizeof(wchar_t));
    memcpy(buffer, target, *lengthBytes);
    return true;
}

std::vector<std::wstring> MakePaths(size_t count)
{
    // HarddiskVolume7 and NamedPipe have no entry in Targets, so paths with no drive letter are
    // timed too. HarddiskVolume1 is also the beginning of HarddiskVolume10 and HarddiskVolume11,
    // so a prefix match that ignores where the name ends would pick the wrong drive.
    const wchar_t* volumes[] = {L"\\Device\\HarddiskVolume1", L"\\Device\\HarddiskVolume3",
                                L"\\Device\\HarddiskVolume10", L"\\Device\\HarddiskVolume11",
                                L"\\Device\\HarddiskVolume7", L"\\Device\\NamedPipe",
                                L"\\Device\\LanmanRedirector\\;Z:00000000000003e7\\fileserver\\home"};
    const wchar_t* folders[] = {L"\\Windows\\System32", L"\\Users\\dev\\AppData\\Local\\Temp",
                                L"\\Program Files\\Common Files\\System", L"\\src\\kernel\\legacy",
                                L"\\Windows\\WinSxS\\amd64_microsoft.windows.common-controls_6595b64144ccf1df",
                                L"\\ProgramData\\Cache"};
    const wchar_t* files[] = {L"\\ntdll.dll", L"\\kernel32.dll", L"\\~DF3A1B.tmp", L"\\report.docx",
                              L"\\main.cpp", L"\\desktop.ini", L"\\index.dat", L"\\pagefile.sys"};
    std::vector<std::wstring> paths;
    paths.reserve(count);
    // The fixed seed yields the same paths each run, which keeps the printed match counts
    // comparable.
    unsigned seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
    for (size_t i = 0; i < count; ++i) {
        std::wstring path = volumes[next() % 7];
        path += folders[next() % 6];
        // About a third of the paths get one more level, from \sub0 to \sub99, to vary their
        // depth.
        if (next() % 3 == 0)
            path += L"\\sub" + std::to_wstring(next() % 100);
        path += files[next() % 8];
        paths.push_back(path);
    }
    return paths;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main()
{
    const size_t count = 200000;
    std::vector<std::wstring> native = MakePaths(count);
    TDeviceNameMap map{};
    map.Create(BenchQuery);

    // Translation: each path is copied into a work buffer first, as a reader does.
    std::vector<wchar_t> work(1024);
    // Reserved now; it is filled in a separate pass after the timing.
    std::vector<std::wstring> translated;
    translated.reserve(count);
    LARGE_INTEGER start, copied, done;
    QueryPerformanceCounter(&start);
    // Times the copying alone, to be taken off the translation loop, which has to do the same
    // copy.
    for (const std::wstring& path : native)
        memcpy(work.data(), path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    QueryPerformanceCounter(&copied);
    size_t mapped = 0;
    for (const std::wstring& path : native) {
        // Translate rewrites the buffer in place, so each path is copied in afresh, with its
        // terminator.
        memcpy(work.data(), path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        mapped += map.Translate(work.data());
    }
    QueryPerformanceCounter(&done);
    double copyNs = Seconds(start, copied) * 1e9 / count;
    // If the loop took 0.030 s for 200,000 paths, that is 150 ns each; with 10 ns of copying, 140
    // ns are left for the translation.
    double translateNs = Seconds(copied, done) * 1e9 / count - copyNs;

    // Translates everything once more off the clock, so that building the result strings doesn't
    // count as translation time.
    for (const std::wstring& path : native) {
        memcpy(work.data(), path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        map.Translate(work.data());
        translated.emplace_back(work.data());
    }

    // The patterns name drive letters, so they are matched against translated paths. They range
    // from a lone star to several stars in one pattern, and one is in lower case.
    const wchar_t* patterns[] = {L"*",        L"C:\\Windows\\*",  L"*.dll",     L"*\\Temp\\*.tmp",
                                 L"D:\\src\\*", L"*\\sub?\\*",      L"Z:\\*.docx", L"c:\\program files\\*\\system\\*",
                                 L"*desktop.ini", L"E:\\*\\kernel??.dll"};
    // The count is printed, which keeps the compiler from dropping the calls, and a changed count
    // between builds shows that matching itself has changed.
    size_t matches = 0;
    QueryPerformanceCounter(&start);
    for (const std::wstring& path : translated) {
        for (const wchar_t* pattern : patterns)
            matches += MatchWildcard(path.c_str(), pattern);
    }
    QueryPerformanceCounter(&done);
    // Ten patterns over 200,000 paths make 2,000,000 calls to share the time; the divisor follows
    // the array if patterns are added.
    double matchNs = Seconds(start, done) * 1e9 / (count * (sizeof(patterns) / sizeof(patterns[0])));

    printf("paths: %zu (%zu translated), patterns: %zu, matches: %zu\n", count, mapped,
           sizeof(patterns) / sizeof(patterns[0]), matches);
    printf("TDeviceNameMap::Translate: %.1f ns per path (copying the path: %.1f ns)\n", translateNs, copyNs);
    printf("MatchWildcard: %.1f ns per path and pattern\n", matchNs);
    map.Destroy();
    return 0;
}
