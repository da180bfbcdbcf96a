#pragma once
#include <map>
#include <string>

#include "pipeline/file_result.h"
#include "report/result_json.h"

namespace kestrivo {

// The results an earlier run wrote for the files a resumed run skips, so that the HTML report and the exit
// code cover every file of the job. A JSON Lines file gives each file's whole record (timeline and speech
// regions included; the last line for a name counts); a CSV row gives its verdict, score, figures and
// notes. Records cut short are no records.
class EarlierResults {
public:
    // Reads the JSON Lines file, then the CSV file for names the JSON Lines file lacks; either path may be
    // empty. Only regular files are read. False with the reason when a named file exists but cannot be
    // read; a missing file holds no records.
    bool load(const std::string& jsonl_path, const std::string& csv_path, std::string& error_text);

    // The earlier result of `name` (as the CSV's resume keys match it), or null.
    const FileResult* find(const std::string& name) const;
    size_t size() const { return results_.size(); }

private:
    std::map<std::string, FileResult> results_;
};

// One JSON Lines record back as a file's name (the exact bytes of "filename_bytes" where there is one,
// else "filename") and result; false when it is no object with a name and a known "verdict".
bool result_from_json_line(const std::string& line, std::string& name, FileResult& result);

// What a JSON Lines record says about the run that made it: the threshold and the model (or set); false
// when it is no object with a numeric "threshold".
bool facts_from_json_line(const std::string& line, RunFacts& facts);

}  // namespace kestrivo
