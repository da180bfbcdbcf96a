// kestrivo-merge: the CSV files of a sharded run joined into the file one run would have written.
#include <cstdio>
#include <string>
#include <vector>

#include "app/version.h"
#include "report/results_files_check.h"
#include "report/shard_merge.h"

namespace kestrivo {
namespace {

const char* const usage =
    "Usage: kestrivo-merge -o <merged.csv> <shard.csv>...\n"
    "       kestrivo-merge -o <merged.jsonl> <shard.jsonl>...\n"
    "Joins the CSV files of the shards of one corpus (kestrivo --shard K/N --csv ...) into\n"
    "exactly the CSV one run over the whole corpus writes: one header, every row once, in\n"
    "byte-wise order of the file paths. Rows are copied byte for byte. An output named\n"
    "*.jsonl joins JSON Lines files (--jsonl) the same way, one line per file.\n"
    "  -o <file>        : the merged CSV or JSON Lines file (replaced whole), with its\n"
    "                     record <file>.meta.json\n"
    "  --allow-partial  : merge although shards are missing (the summary names them)\n"
    "  --version        : version only\n"
    "  -h, --help       : this help\n"
    "Each input's record (<file>.meta.json beside it; each JSON line carries its own)\n"
    "says which shard of how many, which model and threshold made it.\n"
    "Refused (exit 1, nothing merged) when a file is missing or unreadable, lacks the\n"
    "results header or its record, ends in a cut-short row (resume that shard first)\n"
    "or shares a path with another; when the inputs were made with different models,\n"
    "thresholds or shard counts, hold a shard twice, or lack a shard (naming it).\n";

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
    const bool jsonl = output.size() >= 6 && output.compare(output.size() - 6, 6, ".jsonl") == 0;
    // The output replaces no input, and is a regular file or new.
    ResultsFiles written;
    (jsonl ? written.jsonl : written.csv) = output;
    MergeOutcome outcome;
    std::string error;
    if (!check_results_files(inputs, written, error) ||
        !(jsonl ? merge_shard_jsonls(inputs, output, settings, outcome, error)
                : merge_shard_csvs(inputs, output, settings, outcome, error))) {
        std::fprintf(stderr, "[merge] %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "[merge] %zu row(s) from %zu file(s) -> %s%s\n", outcome.rows, inputs.size(), output.c_str(),
                 outcome.missing.empty() ? "" : ("  (PARTIAL: " + outcome.missing + " missing)").c_str());
    return 0;
}

}  // namespace kestrivo

int main(int argc, char** argv) { return kestrivo::merge_main(argc, argv); }
