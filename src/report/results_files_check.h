#pragma once
#include <string>
#include <vector>

namespace kestrivo {

// The files a run writes its results to; an empty path is not asked for, "-" is standard output.
struct ResultsFiles {
    std::string csv;
    std::string jsonl;
    std::string html;
    std::string resume;  // the earlier CSV file --resume reads; it may be the CSV file itself
};

// The check made before any results file is opened, so that no results file destroys data: each must
// be a regular file or not exist yet (no link is followed, no FIFO or device is written to; a folder is
// refused when it is opened),
// and none may be the same file as an input, or as another results file (the records beside the CSV
// and JSON Lines files, "<file>.meta.json", included). Files are compared by device and file number, and
// files yet to be made by their folder and name, so "r.txt" and "./r.txt" are one file. The resume file
// is read, not written: it may be the CSV file, and must be a regular file when it exists. False with a
// reason such as "--csv a.wav is the input a.wav".
bool check_results_files(const std::vector<std::string>& inputs, const ResultsFiles& files, std::string& error_text);

}  // namespace kestrivo
