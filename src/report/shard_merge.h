#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kestrivo {

struct MergeSettings {
    bool allow_partial = false;  // merge although shards are missing
    std::string version;         // the merging program's, for the merged file's record
};

struct MergeOutcome {
    size_t rows = 0;      // rows or lines written
    std::string missing;  // the shards missing from a partial merge ("shard 2/3"); empty when complete
};

// Joins the CSV files of the shards of one corpus into the file one run over the whole corpus writes:
// one header, then every row once, in ascending byte-wise order of the file paths (the batch order).
// Rows are copied byte for byte. Refused, with `error_text` naming the file and row, when an input
// cannot be read (a read error is never taken for its end; only regular files are read), does not
// start with this program's header, holds a row that is cut short (a shard that died mid-row: resume it
// first) or has the wrong field count, or when one path is in two rows (overlapping shards).
//
// Every input must have its record beside it (results_record.h), and the records must agree: one
// detector, one threshold, one number of shards; each shard in one input only, and every shard there,
// unless `allow_partial` (then `outcome.missing` names the shards left out). The merged file is written
// whole under a temporary name and renamed over the output, with its own record: the shards it covers;
// "-" writes them to standard output, without a record.
bool merge_shard_csvs(const std::vector<std::string>& inputs, const std::string& output, const MergeSettings& settings,
                      MergeOutcome& outcome, std::string& error_text);

// The same for the JSON Lines files of the shards: every line once, ordered by its file name (exact
// bytes, from "filename_bytes" where a name is not UTF-8) as the batch orders paths. Within one file a
// later line for a name replaces an earlier one (a run killed between a file's JSON line and its CSV row
// writes that line again on resume). Each line carries its own record, which must agree with the rest;
// a record file beside an input is read when present (a shard with no files has no lines). Refused
// like the CSV merge for a line cut short, a line that is not a JSON object with a "filename" and its
// record, or a name in two files.
bool merge_shard_jsonls(const std::vector<std::string>& inputs, const std::string& output,
                        const MergeSettings& settings, MergeOutcome& outcome, std::string& error_text);

// The lines merge_shard_jsonls writes (each with its line feed), in the same order and under the same
// refusals, for a reader of the merged records.
bool merged_shard_jsonl_lines(const std::vector<std::string>& inputs, const MergeSettings& settings,
                              std::vector<std::string>& lines, MergeOutcome& outcome,
                              std::string& error_text);

}  // namespace kestrivo
