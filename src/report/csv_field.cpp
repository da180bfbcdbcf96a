#include "report/csv_field.h"

namespace kestrivo {

namespace {

bool is_guarded_lead(char c) { return c == '\t' || c == '\r' || c == '+' || c == '-' || c == '=' || c == '@'; }

}  // namespace

std::string encode_csv_field(const std::string& text) {
    // A lone "-" (standard input's name) is no formula: a sign alone has nothing to compute, and a
    // spreadsheet shows it as the text it is.
    const bool guarded_lead = !text.empty() && is_guarded_lead(text[0]) && text != "-";
    std::string guarded = guarded_lead ? "'" + text : text;
    if (guarded.find_first_of(",\"\n\r") == std::string::npos) return guarded;
    std::string quoted = "\"";
    for (char c : guarded) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string strip_csv_guard(const std::string& field) {
    if (field.size() >= 2 && field[0] == '\'' && is_guarded_lead(field[1])) return field.substr(1);
    return field;
}

}  // namespace kestrivo
