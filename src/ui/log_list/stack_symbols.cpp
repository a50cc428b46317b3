#include "ui/log_list/stack_symbols.h"

#include <dbghelp.h>

#include <cwchar>

#include "base/system_library.h"
#include "base/text_format.h"

namespace {

using TSymSetOptions = DWORD(WINAPI*)(DWORD);
using TSymInitializeW = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);
using TSymCleanup = BOOL(WINAPI*)(HANDLE);
using TSymLoadModuleExW = DWORD64(WINAPI*)(HANDLE, HANDLE, PCWSTR, PCWSTR, DWORD64, DWORD, PVOID, DWORD);
using TSymFromAddrW = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFOW);

struct TDebugHelp {
    bool Tried;
    HMODULE Library;
    TSymSetOptions SetOptions;
    TSymInitializeW Initialize;
    TSymCleanup Cleanup;
    TSymLoadModuleExW LoadModule;
    TSymFromAddrW FromAddr;
};

TDebugHelp Help;
// A session is named by a value no process handle has: the address of one of these.
char SessionNames[64];
bool SessionUsed[64];

template <typename T>
T Function(const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(Help.Library, name)));
}

bool LoadHelp()
{
    if (!Help.Tried) {
        Help.Tried = true;
        Help.Library = LoadSystemLibrary(L"dbghelp.dll");
        if (Help.Library) {
            Help.SetOptions = Function<TSymSetOptions>("SymSetOptions");
            Help.Initialize = Function<TSymInitializeW>("SymInitializeW");
            Help.Cleanup = Function<TSymCleanup>("SymCleanup");
            Help.LoadModule = Function<TSymLoadModuleExW>("SymLoadModuleExW");
            Help.FromAddr = Function<TSymFromAddrW>("SymFromAddrW");
        }
    }
    return Help.SetOptions && Help.Initialize && Help.Cleanup && Help.LoadModule && Help.FromAddr;
}

}  // namespace

void TStackSymbols::SearchPath(const wchar_t* folders, wchar_t* out, size_t units)
{
    out[0] = L'\0';
    wchar_t user[2048] = L"";
    DWORD length = GetEnvironmentVariableW(L"_NT_SYMBOL_PATH", user, 2048);
    if (length == 0 || length >= 2048)
        user[0] = L'\0';
    FormatText(out, units, L"%s%s%s", user, user[0] && folders && folders[0] ? L";" : L"", folders ? folders : L"");
}

bool TStackSymbols::Open(const wchar_t* folders)
{
    Close();
    if (!LoadHelp())
        return false;
    int slot = 0;
    while (slot < 64 && SessionUsed[slot])
        ++slot;
    if (slot == 64)
        return false;
    // Names undecorated, modules read when first asked, no dialogs; the user's path is
    // given here, so the library is not to add it (nor any default of its own).
    Help.SetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS |
                    SYMOPT_IGNORE_NT_SYMPATH);
    wchar_t path[4096];
    SearchPath(folders, path, 4096);
    HANDLE session = &SessionNames[slot];
    if (!Help.Initialize(session, path, FALSE))
        return false;
    SessionUsed[slot] = true;
    Session = session;
    return true;
}

void TStackSymbols::Close()
{
    if (!Session)
        return;
    Help.Cleanup(Session);
    SessionUsed[static_cast<char*>(Session) - SessionNames] = false;
    Session = nullptr;
}

bool TStackSymbols::LoadModule(const wchar_t* image, uint64_t base, uint64_t size)
{
    if (!Session)
        return false;
    DWORD bytes = size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<DWORD>(size);
    return Help.LoadModule(Session, nullptr, image, nullptr, base, bytes, nullptr, 0) != 0 ||
           GetLastError() == ERROR_SUCCESS;
}

bool TStackSymbols::Name(uint64_t address, wchar_t* out, size_t units, uint64_t* displacement)
{
    if (!Session || units == 0)
        return false;
    alignas(SYMBOL_INFOW) uint8_t block[sizeof(SYMBOL_INFOW) + 256 * sizeof(wchar_t)] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(block);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
    symbol->MaxNameLen = 256;
    DWORD64 distance = 0;
    if (!Help.FromAddr(Session, address, &distance, symbol) || symbol->NameLen == 0)
        return false;
    size_t length = symbol->NameLen < 256 ? symbol->NameLen : 255;
    if (length >= units)
        length = units - 1;
    wmemcpy(out, symbol->Name, length);
    out[length] = L'\0';
    *displacement = distance;
    return true;
}
