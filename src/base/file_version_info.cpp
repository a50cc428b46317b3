/*
 * Reads version resources through functions looked up by name in a library loaded on first use.
 * ReadFileVersionInfo returns a heap block that the caller owns, and QueryFileVersionValue finds
 * single values inside it. Both fail quietly when the library or a function is missing.
 */
#include "base/file_version_info.h"

#include "base/heap.h"
#include "base/system_library.h"

namespace {

using TGetFileVersionInfoSizeW = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using TGetFileVersionInfoW = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using TVerQueryValueW = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// Loaded once and kept for the life of the process; the installation worker and the
// user-interface thread may both come first, so the loser drops its extra reference.
HMODULE VersionLibrary()
{
    static HMODULE volatile module = nullptr;
    if (module)
        return module;
    HMODULE loaded = LoadSystemLibrary(L"version.dll");
    if (!loaded)
        return nullptr;
    // Stores the handle only if the slot is still null. A non-null result means another thread
    // stored its handle first; freeing this one lowers the load count, and the library stays
    // loaded.
    if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&module), loaded, nullptr) != nullptr)
        FreeLibrary(loaded);
    return module;
}

template <typename T>
T Function(const char* name)
{
    HMODULE module = VersionLibrary();
    return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

void* ReadFileVersionInfo(const wchar_t* path)
{
    auto getSize = Function<TGetFileVersionInfoSizeW>("GetFileVersionInfoSizeW");
    auto getInfo = Function<TGetFileVersionInfoW>("GetFileVersionInfoW");
    if (!getSize || !getInfo)
        return nullptr;
    DWORD ignored = 0;
    DWORD size = getSize(path, &ignored);
    if (size == 0)
        return nullptr;
    void* block = HeapAllocZero(size);
    if (block && !getInfo(path, 0, size, block)) {
        HeapRelease(block);
        block = nullptr;
    }
    return block;
}

// The value found points into the block, so it is valid only until the block is released.
bool QueryFileVersionValue(void* block, const wchar_t* subBlock, void** value, UINT* bytes)
{
    auto query = Function<TVerQueryValueW>("VerQueryValueW");
    *value = nullptr;
    *bytes = 0;
    return query && block && query(block, subBlock, value, bytes) && *value;
}
