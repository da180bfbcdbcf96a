#include "report/csv_writer.h"

#include <cstdio>

#include "report/csv_field.h"
#include "report/csv_records.h"
#include "report/result_json.h"
#include "report/results_record.h"

namespace kestrivo {

const char* const csv_header_line =
    "filename,score,verdict,src_sr,src_channels,src_seconds,out_seconds,windows,speech_s,speech_ratio,notes\n";

namespace {

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

std::string format_csv_row(const std::string& name, const FileResult& r) {
    std::string row = encode_csv_field(name);
    if (!is_processed(r.status) || r.status == Status::too_long) {
        row += std::string(",,") + status_word(r.status) + ",,,,,,,," + encode_csv_field(r.reason);
    } else {
        const std::string score = is_scored(r.status) ? format("%.4f", r.p_fake) : std::string();
        const std::string speech_s = r.vad_ran ? format("%.3f", r.speech_s) : std::string();
        const std::string speech_ratio = r.vad_ran ? format("%.3f", r.speech_ratio) : std::string();
        char figures[256];
        std::snprintf(figures, sizeof figures, ",%u,%u,%.3f,%.3f,%zu,", r.src_sr, static_cast<unsigned>(r.src_channels),
                      r.src_seconds, r.out_seconds, static_cast<size_t>(r.windows));
        row += "," + score + "," + status_word(r.status) + figures + speech_s + "," + speech_ratio + ",";
        std::string notes;
        if (result_notes(r, notes)) row += encode_csv_field(notes);
    }
    row += "\n";
    return row;
}

CsvFile::~CsvFile() { close(); }

bool CsvFile::open(const std::string& path, bool append, std::string& error_text) {
    close();
    if (!append) drop_results_record(path);
    std::string content;
    if (!file_.open(path, append, error_text) || (append && !file_.read_content(content, error_text))) {
        file_.close();
        return false;
    }
    path_ = path;
    failed_ = false;
    length_ = complete_records_length(content);
    if (length_ < content.size() && !file_.truncate(length_, error_text)) {
        file_.close();
        return false;
    }
    // Appending to a file that holds nothing yet still starts it with the header, so that a later resume
    // does not discard the first result row as the header.
    if (length_ == 0) write_text(csv_header_line);
    return true;
}

void CsvFile::write_row(const std::string& name, const FileResult& result) {
    if (file_.is_open()) write_text(format_csv_row(name, result));
}

void CsvFile::close() {
    if (!file_.is_open()) return;
    std::string reason;
    if (!file_.close(&reason)) note_failure(reason);
}

void CsvFile::write_text(const std::string& text) {
    // A row written in part would run into the next row: it is cut off, so the file keeps complete rows.
    std::string reason;
    if (!file_.write_record(text, length_, reason)) note_failure(reason);
}

void CsvFile::note_failure(const std::string& reason) {
    if (!failed_) std::fprintf(stderr, "[csv] Cannot write to %s: %s\n", path_.c_str(), reason.c_str());
    failed_ = true;
}

}  // namespace kestrivo
