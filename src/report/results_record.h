#pragma once
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "report/result_json.h"

namespace kestrivo {

// What made a results file, so that files made differently are never merged as one: the shards it
// covers, the detector, the threshold and the program's version. A CSV or JSON Lines file keeps it
// beside itself in "<file>.meta.json" (the CSV's columns stay as they are); each JSON line carries the
// same keys as well.
struct ResultsRecord {
    int shard_count = 0;   // 0: the run was not split
    std::set<int> shards;  // the shards covered: one for a run's file, several for a merged one
    bool merged = false;   // written by a merge: the shards are listed as "indices"
    double threshold = 0.5;
    nlohmann::json model;    // null (no detector) or {"file", "sha256"}
    nlohmann::json members;  // a set's models, as the record file lists them; null for one model
    std::string version;
};

// "<results file>.meta.json".
std::string results_record_path(const std::string& results_path);

// The record of a run, and of a merge of shards (which covers `shards`).
ResultsRecord run_record(const RunFacts& facts);

// Reads the keys "shard" (null, {"index": K, "count": N} or {"indices": [...], "count": N}), "threshold",
// "model" (null or {"file", "sha256"}) and "version" of a record file or of a JSON line. False with the
// reason when one is missing or malformed.
bool read_results_record(const nlohmann::json& object, ResultsRecord& record, std::string& error_text);

// The record file's text: those keys, a set's models, and the program's name.
std::string results_record_text(const ResultsRecord& record);

// Reads "<results file>.meta.json". False with the reason.
bool load_results_record(const std::string& results_path, ResultsRecord& record, std::string& error_text);

// Writes the record beside a results file that a run starts afresh, or with `resume` checks the record
// of the file it appends to: rows made with another detector, threshold or shard must not be mixed in,
// so a record that differs refuses the run (the reason names the difference); a file without one (its
// run stopped before writing it) gets it. The record is written whole or not at all. Results on standard
// output ("-") get none.
bool keep_results_record(const std::string& results_path, const RunFacts& facts, bool resume, std::string& error_text);

// Removes the record of a results file that is started afresh, so that no older record stands for it
// before the new one is written.
void drop_results_record(const std::string& results_path);

// Whether two records differ in what merging needs to be the same (detector, threshold, number of
// shards); when they do, what each says of the first such fact: "threshold 0.5" and "threshold 0.7".
bool records_differ(const ResultsRecord& a, const ResultsRecord& b, std::string& a_text, std::string& b_text);

// "shard 2/3", "shards 2/5 and 4/5".
std::string shards_text(const std::set<int>& shards, int count);

}  // namespace kestrivo
