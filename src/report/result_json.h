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
    std::vector<ModelFacts> members;  // a set of models: each one, in the set's order
};

// The CSV's short shape (failed and TOO_LONG files) has only a name, a verdict and notes; figures belong
// to the rest. Notes hold the reason of a short row, NO_SPEECH or TOO_SHORT.
bool result_has_figures(const FileResult& result);
bool result_has_notes(const FileResult& result);

// The text of the notes field: the reason where result_has_notes, else a scored file's notice; empty and
// absent when neither applies.
bool result_notes(const FileResult& result, std::string& notes);

// One file as a JSON object: every CSV field with its JSON type (numbers as numbers, absent values
// null), then the threshold, the model, the scored windows and the speech regions; for a set of models,
// each model's score and windows. Names that are not
// valid UTF-8 are kept with U+FFFD in place of the bad bytes when the object is dumped.
nlohmann::ordered_json result_json(const std::string& name, const FileResult& result, const RunFacts& facts);

// The object as one line of text, line feed included; never throws on bad UTF-8.
std::string json_line(const nlohmann::ordered_json& object);

}  // namespace kestrivo
