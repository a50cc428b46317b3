// The lines of an entry's Stack page: one a frame, "K" or "U" and the frame as
// module!function+offset where a symbol is found, else module+offset, else the address;
// the module of each line with its path for the page's selection.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "base/text_buffer.h"
#include "log/log_entry.h"
#include "log/module_table.h"
#include "log/stack_table.h"

constexpr size_t StackLineUnits = 400;
constexpr size_t MaxStackLines = MaxKernelFrames + MaxUserFrames;

struct TStackLine {
    bool Kernel;
    uint64_t Address;
    bool HasModule;
    TModule Module;  // when HasModule; its Path is ModulePath
    wchar_t Text[StackLineUnits];
    // The module's path, kept here: the table may be cleared while the line is shown.
    wchar_t ModulePath[ModulePathUnits + 1];
};

// Whether function names are looked up (the system's debug help), and where.
enum class TSymbolLookup { None, DebugHelp };

// Fills `lines` (room for MaxStackLines) for the entry's frames as `stacks` holds them,
// each resolved against `modules` at the entry's time: kernel frames among the
// kernel's images, user frames among the entry's process's. Returns the lines made (0:
// the entry has no stack).
size_t DescribeStack(const TLogEntry& entry, const TStackTable& stacks, const TModuleTable& modules,
                     TSymbolLookup symbols, TStackLine* lines);
// The lines as text, one a line, each ended by "\r\n".
void AppendStackLines(const TStackLine* lines, size_t count, TTextBuffer& text);
// The file a module's path names on this machine (a system path made a Win32 one):
// false when none can be told.
bool ModuleFileOf(const wchar_t* path, wchar_t* out, size_t units);
// The file name part of a module's path.
const wchar_t* ModuleNameOf(const wchar_t* path);
