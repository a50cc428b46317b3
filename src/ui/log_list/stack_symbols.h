// Function names for frames, from the system's debug help library (dbghelp.dll, taken
// from the system directory only). Its symbol path is the user's _NT_SYMBOL_PATH and
// the folders of the modules: no symbol server is asked unless the user's own path
// names one. One session stands for one address space (the kernel's, or a process's).
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

class TStackSymbols {
public:
    TStackSymbols() = default;
    ~TStackSymbols() { Close(); }
    TStackSymbols(const TStackSymbols&) = delete;
    TStackSymbols& operator=(const TStackSymbols&) = delete;

    // Starts a session searching `folders` (';'-separated, may be empty) after the
    // user's symbol path. False when the library or the session cannot be had.
    bool Open(const wchar_t* folders);
    void Close();
    // Makes the image at `base` known to the session: `image` is a file to read (a full
    // path) or only a name the symbol path is searched for.
    bool LoadModule(const wchar_t* image, uint64_t base, uint64_t size);
    // The function holding `address` and the distance into it; false when no symbol
    // is known.
    bool Name(uint64_t address, wchar_t* out, size_t units, uint64_t* displacement);

    // The symbol path a session searches: the user's, then `folders`.
    static void SearchPath(const wchar_t* folders, wchar_t* out, size_t units);

private:
    HANDLE Session = nullptr;
};
