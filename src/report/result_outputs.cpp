/*
 * Hands each file's result to the outputs in a fixed order: console, CSV, JSON Lines, then the
 * HTML report and the labelled set where their pointers are not null. Files skipped on resume take
 * the shorter path through record_earlier. keep_rows_of has to be called before the first record
 * for its row check to cover every file.
 */
#include "report/result_outputs.h"

#include "report/console_report.h"
#include "report/terminal_text.h"

namespace kestrivo {

void ResultOutputs::record(const std::string& name, const FileResult& result) {
    // Comes before the quiet check, so this warning is printed even in a quiet run.
    if (!result.dump_path.empty() && !result.dumped)
        std::fprintf(stderr, "[dump] Cannot write: %s\n",
                     console_name(result.dump_path, console_.stderr_terminal).c_str());
    if (!console_.quiet) show(name, result);
    if (!resumed_ || !resumed_->row_without_line(name)) csv_.write_row(name, result);
    jsonl_.write_record(name, result);
    if (html_) html_->add(name, result);
    if (labelled_) labelled_->add(name, result);
}

void ResultOutputs::record_earlier(const std::string& name, const FileResult& result) {
    if (html_) html_->add(name, result);
    if (labelled_) labelled_->add(name, result);
}

void ResultOutputs::show(const std::string& name, const FileResult& result) const {
    const std::string shown = console_name(name, console_.terminal);
    // Tested before the details flag: an unprocessed file gets the failure report in either mode.
    if (!is_processed(result.status)) {
        print_file_failure(console_.stream, shown, result);
    } else if (console_.details) {
        if (console_.blank_line_before_details) std::fputs("\n", console_.stream);
        print_file_details(console_.stream, shown, result, settings_, console_.terminal);
    } else {
        print_file_line(console_.stream, shown, result);
    }
}

}  // namespace kestrivo
