#include "report/csv_records.h"

namespace kestrivo {

size_t complete_records_length(std::string_view text) {
    size_t complete = 0;
    bool quoted = false, field_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"')
                    ++i;
                else
                    quoted = false;
            }
        } else if (c == '\n') {
            complete = i + 1;
            field_start = true;
        } else if (c == ',') {
            field_start = true;
        } else {
            quoted = c == '"' && field_start;
            field_start = false;
        }
    }
    return complete;
}

namespace {

constexpr int end_of_input = std::char_traits<char>::eof();

}  // namespace

bool CsvRecordReader::next(CsvRecord& record) {
    record.text.clear();
    record.fields.clear();
    record.terminated = false;
    if (in_.sgetc() == end_of_input) return false;

    std::string field;
    bool quoted = false;      // inside a quoted stretch of the current field
    bool field_start = true;  // nothing of the current field read yet
    bool bare_cr = false;     // the field's last byte is a CR read outside quotes
    for (int c = in_.sbumpc(); c != end_of_input; c = in_.sbumpc()) {
        const char byte = static_cast<char>(c);
        record.text += byte;
        const bool was_bare_cr = bare_cr;
        bare_cr = false;
        if (quoted) {
            if (byte != '"') {
                field += byte;
            } else if (in_.sgetc() == '"') {
                field += '"';
                record.text += static_cast<char>(in_.sbumpc());
            } else {
                quoted = false;
            }
            continue;
        }
        if (byte == '"' && field_start) {
            quoted = true;
            field_start = false;
        } else if (byte == ',') {
            record.fields.push_back(field);
            field.clear();
            field_start = true;
        } else if (byte == '\n') {
            if (was_bare_cr) field.pop_back();
            record.terminated = true;
            break;
        } else {
            field += byte;
            field_start = false;
            bare_cr = byte == '\r';
        }
    }
    record.fields.push_back(field);
    return true;
}

}  // namespace kestrivo
