// kestrivo-merge: the CSV files of a sharded run joined into the file one run would have written.
#include <cstdio>
#include <string>
#include <vector>

#include "app/version.h"
#include "report/earlier_results.h"
#include "report/evaluation.h"
#include "report/html_report.h"
#include "report/shard_merge.h"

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
    "  -o <file>     : the merged CSV, JSON Lines file or HTML report (overwritten)\n"
    "  --version     : version only\n"
    "  -h, --help    : this help\n"
    "Refused (exit 1, nothing merged) when a file is missing, lacks the results header,\n"
    "ends in a cut-short row (resume that shard first) or shares a path with another.\n";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The HTML report of the merged JSON Lines files: the page a single run over the whole corpus writes,
// with the run's threshold and model taken from the records.
bool write_merged_report(const std::vector<std::string>& inputs, const std::string& output, size_t& rows,
                         std::string& error_text) {
    std::vector<std::string> lines;
    if (!merged_shard_jsonl_lines(inputs, lines, error_text)) return false;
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
    rows = lines.size();
    const Evaluation evaluation = labelled.evaluate();
    return html.write(output, labelled.ready() ? &evaluation : nullptr, &labelled, error_text);
}

}  // namespace

int merge_main(int argc, char** argv) {
    std::vector<std::string> inputs;
    std::string output;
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
        if (argument == "-o" && i + 1 < argc) {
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
    size_t rows = 0;
    std::string error;
    const bool merged = ends_with(output, ".html")    ? write_merged_report(inputs, output, rows, error)
                        : ends_with(output, ".jsonl") ? merge_shard_jsonls(inputs, output, rows, error)
                                                      : merge_shard_csvs(inputs, output, rows, error);
    if (!merged) {
        std::fprintf(stderr, "[merge] %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "[merge] %zu row(s) from %zu file(s) -> %s\n", rows, inputs.size(), output.c_str());
    return 0;
}

}  // namespace kestrivo

int main(int argc, char** argv) { return kestrivo::merge_main(argc, argv); }
