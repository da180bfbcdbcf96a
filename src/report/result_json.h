#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/file_result.h"

namespace kestrivo {

// One model of a set, as the records name it.
struct ModelFacts {
    std::string file;    // file name, without its folder
    std::string sha256;  // lower-case hex of the file's bytes; empty when it could not be read again
    double weight = 1.0;
};

// What every file's record repeats about the run.
struct RunFacts {
    double threshold = 0.5;
    bool detector = false;     // no detector: the model fields are null
    std::string model_path;    // the detector's file (a set's: the set file), as the run named it
    std::string model_file;    // its file name, without its folder
    std::string model_sha256;  // lower-case hex of the file's bytes
    bool mean_file_score = false;  // its sidecar scores a file by the mean over windows, not the maximum
    std::vector<ModelFacts> members;  // a set of models: each one, in the set's order
    int shard_index = 0;              // --shard K/N; a count of 0: not split
    int shard_count = 0;
    std::string version;              // the program's
};

// The CSV's short shape (failed and TOO_LONG files) has only a name, a verdict and notes; figures belong
// to the rest. Notes hold the reason of a short row, NO_SPEECH or TOO_SHORT.
bool result_has_figures(const FileResult& result);

// The detector as lines and records name it: {"file", "sha256"}, and "file_score": "mean" for a model whose
// file score is the mean over windows (a file's score then means something else than the maximum's).
nlohmann::ordered_json model_json(const RunFacts& facts);
bool result_has_notes(const FileResult& result);

// The text of the notes field: the reason where result_has_notes, else a scored file's notice; empty and
// absent when neither applies.
bool result_notes(const FileResult& result, std::string& notes);

// One file as a JSON object: every CSV field with its JSON type (numbers as numbers, absent values
// null), then the threshold, the model, the scored windows and the speech regions; for a set of models,
// each model's score and windows; then what made the line: the shard ({"index": K, "count": N}, null
// when the run was not split) and the program's version. A name that is not valid UTF-8 is shown with
// U+FFFD in place of the bad bytes in "filename", and its exact bytes follow in hex as "filename_bytes".
nlohmann::ordered_json result_json(const std::string& name, const FileResult& result, const RunFacts& facts);

// The shard of a run as records name it: {"index": K, "count": N}, or null when the run was not split.
nlohmann::ordered_json shard_json(const RunFacts& facts);

// The exact bytes of a record's file name: "filename_bytes" (hex) when present, else "filename". False
// when neither is a string or the hex is damaged.
bool record_file_name(const nlohmann::json& record, std::string& name);

// The figures of the console's details block that the row leaves out, for a service caller who asks for
// them: the framing, the normalisation of the first window, the speech gate's chunks and first
// probabilities, and the seconds spent decoding and in the models.
nlohmann::ordered_json result_details_json(const FileResult& result);

// The object as one line of text, line feed included; never throws on bad UTF-8.
std::string json_line(const nlohmann::ordered_json& object);

}  // namespace kestrivo
