// Comma-separated values as spreadsheet programs read them: a field holding a comma, a
// double quote, a carriage return or a line feed goes in double quotes, with each of
// its quotes doubled; any other field goes as it is.
#pragma once
#include <cstddef>

#include "base/text_buffer.h"

void AppendCsvField(TTextBuffer& out, const wchar_t* text, size_t length);

