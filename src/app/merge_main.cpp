// kestrivo-merge: the CSV files of a sharded run joined into the file one run would have written.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standard_stream.h"
#include "report/earlier_results.h"
#include "report/evaluation.h"
#include "report/html_report.h"
#include "report/results_files_check.h"
#include "report/shard_merge.h"
#include "setup/version.h"

namespace kestrivo {
namespace {

const char* const usage =
    "Usage: kestrivo-merge -o <merged.csv> <shard.csv>...\n"
    "       kestrivo-merge -o <merged.jsonl> <shard.jsonl>...\n"
    "       kestrivo-merge -o <report.html> <shard.jsonl>...\n"
    "Joins the CSV files of the shards of one corpus (kestrivo --shard K/N --csv ...) into\n"
    "exactly the CSV one run over the whole corpus writes: one header, every row once, in\n"
    "byte-wise order of the file paths. Rows are copied byte for byte. An output named\n"
    "*.jsonl joins JSON Lines files (--jsonl) the same way, one line per file; one named\n"
    "*.html is the HTML report of the merged JSON Lines files.\n"
    "  -o <file>        : the merged CSV, JSON Lines file or HTML report (replaced whole);\n"
    "                     a CSV or JSON Lines file with its record <file>.meta.json;\n"
    "                     -: standard output, JSON Lines when every input is *.jsonl,\n"
    "                     else CSV, without a record\n"
    "  --allow-partial  : merge although shards are missing (the summary names them)\n"
    "  --version        : version only\n"
    "  -h, --help       : this help\n"
    "Each input's record (<file>.meta.json beside it; each JSON line carries its own)\n"
    "says which shard of how many, which model and threshold made it.\n"
    "Refused (exit 1, nothing merged) when a file is missing or unreadable, lacks the\n"
    "results header or its record, ends in a cut-short row (resume that shard first)\n"
    "or shares a path with another; when the inputs were made with different models,\n"
    "thresholds or shard counts, hold a shard twice, or lack a shard (naming it).\n";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The HTML report of the merged JSON Lines files: the page a single run over the whole corpus writes,
// with the run's threshold and model taken from the records.
bool write_merged_report(const std::vector<std::string>& inputs, const MergeSettings& settings,
                         const std::string& output, MergeOutcome& outcome, std::string& error_text) {
    std::vector<std::string> lines;
    if (!merged_shard_jsonl_lines(inputs, settings, lines, outcome, error_text)) return false;
    RunFacts facts;
    if (!lines.empty() && !facts_from_json_line(lines.front(), facts)) {
        error_text = "the records name no threshold (are these kestrivo --jsonl files?)";
        return false;
    }
    HtmlReport html(facts);
    EvaluationSet labelled;
    for (const std::string& line : lines) {
        std::string name;
        FileResult result;
        if (!result_from_json_line(line, name, result)) {
            error_text = "a record has no verdict kestrivo writes: " + line.substr(0, 200);
            return false;
        }
        html.add(name, result);
        labelled.add(name, result);
    }
    const Evaluation evaluation = labelled.evaluate();
    return html.write(output, labelled.ready() ? &evaluation : nullptr, &labelled, error_text);
}

}  // namespace

int merge_main(int argc, char** argv) {
    std::vector<std::string> inputs;
    std::string output;
    MergeSettings settings;
    settings.version = kestrivo_version;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("kestrivo-merge %s\n", kestrivo_version);
            return 0;
        }
        if (argument == "--allow-partial") {
            settings.allow_partial = true;
        } else if (argument == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!argument.empty() && argument[0] == '-') {
            std::fprintf(stderr, "[merge] unknown option: %s\n%s", argument.c_str(), usage);
            return 1;
        } else {
            inputs.push_back(argument);
        }
    }
    if (output.empty() || inputs.empty()) {
        std::fputs(usage, stderr);
        return 1;
    }
    // Standard output has no name to tell the format by: the inputs' names tell it.
    const bool to_stdout = is_standard_stream(output);
    const bool html = !to_stdout && ends_with(output, ".html");
    const bool jsonl = to_stdout ? std::all_of(inputs.begin(), inputs.end(),
                                               [](const std::string& input) { return ends_with(input, ".jsonl"); })
                                 : ends_with(output, ".jsonl");
    // The output replaces no input, and is a regular file or new.
    ResultsFiles written;
    (html ? written.html : jsonl ? written.jsonl : written.csv) = output;
    MergeOutcome outcome;
    std::string error;
    if (!check_results_files(inputs, written, error) ||
        !(html    ? write_merged_report(inputs, settings, output, outcome, error)
          : jsonl ? merge_shard_jsonls(inputs, output, settings, outcome, error)
                  : merge_shard_csvs(inputs, output, settings, outcome, error))) {
        std::fprintf(stderr, "[merge] %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "[merge] %zu row(s) from %zu file(s) -> %s%s\n", outcome.rows, inputs.size(),
                 to_stdout ? "- (standard output)" : output.c_str(),
                 outcome.missing.empty() ? "" : ("  (PARTIAL: " + outcome.missing + " missing)").c_str());
    return 0;
}

}  // namespace kestrivo

int main(int argc, char** argv) { return kestrivo::merge_main(argc, argv); }
