#pragma once
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrivo {

// The length of the longest start of `text` made of complete CSV records, each ended by a line feed
// outside quotes. A double quote opens a quoted field only as a field's first byte; inside one, two
// double quotes stand for one. What lies beyond is an unfinished record: a row cut short by a full disk
// or a killed run, or a quoted field never closed.
size_t complete_records_length(std::string_view text);

// One record of a CSV file as this program writes it.
struct CsvRecord {
    std::string text;                 // the record's bytes as read, its closing line feed included
    std::vector<std::string> fields;  // each field with its quoting undone (the formula guard is kept)
    bool terminated = false;          // the record ended in a line feed outside quotes
};

// Reads records one after another. A field that starts with a double quote runs to the matching
// closing quote ("" inside stands for one quote), so commas and line feeds inside it belong to the
// field. A line that ends in CR LF keeps no CR at the end of its last unquoted field.
class CsvRecordReader {
public:
    explicit CsvRecordReader(std::istream& in) : in_(*in.rdbuf()) {}

    // False at the end of the input; otherwise fills `record`, whose `terminated` is false when the
    // input ended inside it.
    bool next(CsvRecord& record);

private:
    std::streambuf& in_;
};

}  // namespace kestrivo
