#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/file_result.h"
#include "report/evaluation.h"
#include "report/model_card.h"
#include "report/result_json.h"

namespace kestrivo {

// The self-contained HTML report: summary counts, the evaluation when the run was labelled, and a table
// of files whose timelines the page draws only when a row is opened, so it stays quick with 10,000 files.
// Rows are kept as compact JSON text while the run goes on; the page is written once at the end.
class HtmlReport {
public:
    explicit HtmlReport(const RunFacts& facts) : facts_(facts) {}

    // What the detector's card says of it: shown above the summary.
    void describe_model(const ModelCard& card) { card_ = card; }

    void add(const std::string& name, const FileResult& result);

    // Writes the page under a temporary name beside `path` and renames it over the old page, so an
    // interrupted or failed write leaves the previous report whole. False with the system's reason.
    // `evaluation` may be null.
    bool write(const std::string& path, const Evaluation* evaluation, const EvaluationSet* scores,
               std::string& error_text) const;

    // The page's text.
    std::string page(const Evaluation* evaluation, const EvaluationSet* scores) const;

private:
    RunFacts facts_;
    std::optional<ModelCard> card_;
    // JSON objects separated by commas, in blocks of a fixed size: one growing string would sit at the top
    // of the heap and make every file's buffers above it go back to the system and be asked for again.
    std::vector<std::string> row_blocks_;
    size_t files_ = 0;
    std::map<std::string, size_t> verdicts_;
};

}  // namespace kestrivo
