#pragma once
#include <cstddef>
#include <string_view>

// The length of the longest start of `text` made of complete CSV records, each ended by a line feed
// outside quotes. A double quote opens a quoted field only as a field's first byte; inside one, two
// double quotes stand for one. What lies beyond is an unfinished record: a row cut short by a full disk
// or a killed run, or a quoted field never closed.
size_t complete_records_length(std::string_view text);
