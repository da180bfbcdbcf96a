#pragma once
#include <string>

namespace kestrivo {

// The rule every free-text CSV field (file name, notes) is written under:
// 1. a text whose first byte is a tab, CR, "+", "-", "=" or "@" gets an apostrophe in front, so that a
//    spreadsheet does not take it for a formula ("-" alone, standard input's name, computes nothing and
//    stays as it is);
// 2. a text holding a comma, a double quote, a line feed or a carriage return is put between double
//    quotes, with every double quote inside doubled (RFC 4180; a reader splits a row at a bare CR).
std::string encode_csv_field(const std::string& text);

// Undoes step 1 of the rule on a field already read back without its quotes: an apostrophe followed by
// one of the guarded bytes is removed.
std::string strip_csv_guard(const std::string& field);

}  // namespace kestrivo
