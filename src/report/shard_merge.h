#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Joins the CSV files of the shards of one corpus into the file one run over the whole corpus writes:
// one header, then every row once, in ascending byte-wise order of the file paths (the batch order).
// Rows are copied byte for byte. Refused, with `error_text` naming the file and row, when an input
// cannot be read, does not start with this program's header, holds a row that is cut short (a shard
// that died mid-row: resume it first) or has the wrong field count, or when one path is in two rows
// (overlapping shards). On success `rows` holds the number of rows written.
bool merge_shard_csvs(const std::vector<std::string>& inputs, const std::string& output, size_t& rows,
                      std::string& error_text);
