// The "More info" text of a log entry: one line with raw flag words for the list
// cell, or lines of named flags for the tooltip.
#pragma once
#include <cstddef>

#include "log/log_entry.h"

// Both fill the caller's buffer of `capacity` units (empty when the request has
// no details) and never write past it.
void FormatIrpDetails(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine);
void FormatFastIoDetails(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine);
