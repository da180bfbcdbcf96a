#include "report/csv_records.h"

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
