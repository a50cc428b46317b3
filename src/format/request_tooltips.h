// Tooltip texts of single cells of the log list. Each fills a caller's buffer of
// `capacity` units and never writes past it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "log/log_entry.h"

// `text` already holds the request's name; a line with the stack flags is added.
void DescribeRequest(const TLogEntry& entry, wchar_t* text, size_t capacity);
void DescribeIrpFlags(uint32_t value, wchar_t* buffer, size_t capacity);
void DescribeFileObjectFlags(uint32_t value, wchar_t* buffer, size_t capacity);
void DescribeTopLevelIrp(uint64_t value, wchar_t* buffer, size_t capacity);
void DescribeFcb(const TFcbHeaderCopy& header, wchar_t* buffer, size_t capacity);
void DescribeSectionPointers(const TSectionPointersCopy& pointers, wchar_t* buffer, size_t capacity);
