#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kestrivo {

// Joins the CSV files of the shards of one corpus into the file one run over the whole corpus writes:
// one header, then every row once, in ascending byte-wise order of the file paths (the batch order).
// Rows are copied byte for byte. Refused, with `error_text` naming the file and row, when an input
// cannot be read, does not start with this program's header, holds a row that is cut short (a shard
// that died mid-row: resume it first) or has the wrong field count, or when one path is in two rows
// (overlapping shards). On success `rows` holds the number of rows written.
bool merge_shard_csvs(const std::vector<std::string>& inputs, const std::string& output, size_t& rows,
                      std::string& error_text);

// The same for the JSON Lines files of the shards: every line once, ordered by its "filename" as the
// batch orders paths. Within one file a later line for a name replaces an earlier one (a run killed
// between a file's JSON line and its CSV row writes that line again on resume). Refused like the CSV
// merge for a line cut short, a line that is not a JSON object with a "filename", or a name in two files.
// Names that are not valid UTF-8 were written with U+FFFD in their place and sort as written.
bool merge_shard_jsonls(const std::vector<std::string>& inputs, const std::string& output, size_t& rows,
                        std::string& error_text);

// The lines merge_shard_jsonls writes (each with its line feed), in the same order and under the same
// refusals, for a reader of the merged records.
bool merged_shard_jsonl_lines(const std::vector<std::string>& inputs, std::vector<std::string>& lines,
                              std::string& error_text);

}  // namespace kestrivo
