#pragma once
#include <cstdio>
#include <string>

#include "pipeline/analysis_settings.h"
#include "pipeline/file_result.h"
#include "report/csv_writer.h"
#include "report/evaluation.h"
#include "report/html_report.h"
#include "report/jsonl_writer.h"
#include "report/resume_set.h"

namespace kestrivo {

// How the per-file console report is shown.
struct ConsoleShape {
    std::FILE* stream = stdout;
    bool terminal = false;         // the stream is a terminal: names are escaped
    bool stderr_terminal = false;  // names in standard-error lines are escaped
    bool details = false;          // the detailed block instead of one line
    bool quiet = false;            // no per-file report at all
    bool blank_line_before_details = false;
};

// Where every file's result goes, from one place: the console report, the CSV row, the JSON line, the HTML
// row and the labelled score. Files reach every output in the order they are recorded. Outputs that are
// not open (or null) are left out.
class ResultOutputs {
public:
    ResultOutputs(const ConsoleShape& console, const AnalysisSettings& settings, CsvFile& csv, JsonlFile& jsonl,
                  HtmlReport* html, EvaluationSet* labelled)
        : console_(console), settings_(settings), csv_(csv), jsonl_(jsonl), html_(html), labelled_(labelled) {}

    void record(const std::string& name, const FileResult& result);

    // A file an earlier run analysed and this one skips (resume): its result joins the HTML report and
    // the evaluation, which cover the whole job; the console, CSV and JSON Lines have it already.
    void record_earlier(const std::string& name, const FileResult& result);

    // Under --resume: a file whose CSV row is there already (but not its JSON line) gets no second row.
    void keep_rows_of(const ResumeSet* resumed) { resumed_ = resumed; }

private:
    // The file's console line or block.
    void show(const std::string& name, const FileResult& result) const;

    ConsoleShape console_;
    const AnalysisSettings& settings_;
    CsvFile& csv_;
    JsonlFile& jsonl_;
    HtmlReport* html_;
    EvaluationSet* labelled_;
    const ResumeSet* resumed_ = nullptr;
};

}  // namespace kestrivo
