/*
 * Refuses a run whose results files would collide with its inputs or with each other. The paths
 * asked for, and the records beside two of them, are gathered into one list with their identities;
 * each entry is then compared with the inputs and the entries before it. The resume file comes
 * last, under its own rule. The first conflict found ends the check and becomes the error text.
 */
#include "report/results_files_check.h"

#include "platform/file_identity.h"
#include "report/results_record.h"

namespace kestrivo {

namespace {

// The identity is taken once, when the path is added, and reused in all later comparisons; the
// label is ready to start an error message.
struct Written {
    std::string label;  // "--csv r.csv", "the record of --csv r.csv (r.csv.meta.json)"
    FileIdentity identity;
};

bool fail(std::string& error_text, const std::string& text) {
    error_text = text;
    return false;
}

}  // namespace

bool check_results_files(const std::vector<std::string>& inputs, const ResultsFiles& files, std::string& error_text) {
    std::vector<Written> written;
    const auto add = [&](const char* option, const std::string& path, bool with_record) {
        if (path.empty() || path == "-") return;
        const std::string label = std::string(option) + " " + path;
        written.push_back({label, identify_file(path, false)});
        if (with_record)
            written.push_back({"the record of " + label + " (" + results_record_path(path) + ")",
                               identify_file(results_record_path(path), false)});
    };
    // The CSV file has to be added first: the resume check below skips entry 0 on that ground.
    add("--csv", files.csv, true);
    add("--jsonl", files.jsonl, true);
    add("--html", files.html, false);

    for (size_t i = 0; i < written.size(); ++i) {
        const Written& w = written[i];
        // A folder is refused when it is opened, as it always was.
        if (w.identity.directory) continue;
        if (w.identity.exists && !w.identity.regular) return fail(error_text, w.label + ": " + w.identity.kind);
        for (const std::string& input : inputs)
            if (same_file(w.identity, identify_file(input, true)))
                return fail(error_text, w.label + " is the input " + input + " (it would be overwritten)");
        // Looking only at earlier entries tests each pair once. With --csv r.csv and --jsonl r.csv
        // the JSON Lines file is entry 2, after the CSV's record, and matches entry 0.
        for (size_t j = 0; j < i; ++j)
            if (same_file(w.identity, written[j].identity))
                return fail(error_text, w.label + " is the same file as " + written[j].label);
    }

    if (!files.resume.empty()) {
        const FileIdentity resume = identify_file(files.resume, false);
        // A resume file that does not exist, or is a folder, passes this test.
        if (resume.exists && !resume.regular && !resume.directory)
            return fail(error_text, "--resume " + files.resume + ": " + resume.kind);
        // The CSV file (written[0] when asked for) may be the resume file; nothing else written may.
        for (size_t j = files.csv.empty() || files.csv == "-" ? 0 : 1; j < written.size(); ++j)
            if (same_file(resume, written[j].identity))
                return fail(error_text, "--resume " + files.resume + " is the same file as " + written[j].label);
    }
    return true;
}

}  // namespace kestrivo
