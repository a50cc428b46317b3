// The texts of a row's properties window: every field of the entry with its value and
// its decoded text, and what the process table knows of the process that issued it.
// One field a line, name, value and decoded text separated by tabs; a decoded text of
// several lines goes on beneath, each line behind two tabs.
#pragma once
#include "base/text_buffer.h"
#include "capture/capture_interface.h"
#include "log/log_entry.h"

// The Request page: `capture` describes the rows of this run (null: none running).
void BuildRequestProperties(const TLogEntry& entry, TXSpyInterface* capture, TTextBuffer& text);
// The Process page, with the image's version information for a row of this run (a
// row opened from a log file may name a file of another computer).
void BuildProcessProperties(const TLogEntry& entry, TTextBuffer& text);

struct TProcessDetails;
// Names of a process's integrity level (its mandatory label's RID), of its
// architecture, and of what reported it (ProcessFromSystem or a LogBackend*).
const wchar_t* IntegrityLevelName(uint32_t rid);
const wchar_t* ProcessArchitectureName(const TProcessDetails& details);
const wchar_t* ProcessSourceName(uint8_t backend);
