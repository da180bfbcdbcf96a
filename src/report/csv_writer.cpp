#include "report/csv_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "report/csv_field.h"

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
    if (!r.ok || r.status == "TOO_LONG") {
        row += ",," + r.status + ",,,,,,,," + encode_csv_field(r.reason);
    } else {
        const std::string score = r.scored ? format("%.4f", r.p_fake) : std::string();
        const std::string speech_s = r.vad_ran ? format("%.3f", r.speech_s) : std::string();
        const std::string speech_ratio = r.vad_ran ? format("%.3f", r.speech_ratio) : std::string();
        char figures[256];
        std::snprintf(figures, sizeof figures, ",%u,%u,%.3f,%.3f,%zu,", r.src_sr,
                      static_cast<unsigned>(r.src_channels), r.src_seconds, r.out_seconds,
                      static_cast<size_t>(r.windows));
        row += "," + score + "," + r.status + figures + speech_s + "," + speech_ratio + ",";
        if (r.status == "NO_SPEECH" || r.status == "TOO_SHORT") row += encode_csv_field(r.reason);
    }
    row += "\n";
    return row;
}

CsvFile::~CsvFile() { close(); }

bool CsvFile::open(const std::string& path, bool append) {
    close();
    file_ = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!file_) return false;
    path_ = path;
    failed_ = false;
    // Appending to a file that holds nothing yet still starts it with the header, so that a later resume
    // does not discard the first result row as the header.
    struct stat st;
    bool empty = fstat(fileno(file_), &st) == 0 && st.st_size == 0;
    if (!append || empty) {
        write_text(csv_header_line);
    }
    return true;
}

void CsvFile::write_row(const std::string& name, const FileResult& result) {
    if (file_) write_text(format_csv_row(name, result));
}

void CsvFile::close() {
    if (!file_) return;
    if (std::fclose(file_) != 0) note_failure();
    file_ = nullptr;
}

void CsvFile::write_text(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        note_failure();
}

void CsvFile::note_failure() {
    if (!failed_)
        std::fprintf(stderr, "[csv] Cannot write to %s: %s\n", path_.c_str(), std::strerror(errno));
    failed_ = true;
}
