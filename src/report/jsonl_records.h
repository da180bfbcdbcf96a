#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace kestrivo {

// What a JSON Lines results file holds, read back for a resumed run.
struct JsonlRecords {
    std::set<std::string> names;  // the exact bytes of every sound line's file name
    size_t complete_length = 0;   // bytes up to and including the last line feed; beyond is a torn line
    size_t damaged = 0;           // complete lines that are not a JSON object with a file name
    std::string sound_lines;      // when some are damaged: the sound lines alone, in their order
};

// Reads every complete line of `text`. A line is sound when it is a JSON object with a string
// "filename" (and, when present, a well-formed "filename_bytes", which then gives the name).
JsonlRecords read_jsonl_records(std::string_view text);

}  // namespace kestrivo
