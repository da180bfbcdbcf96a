// The CSV field rule: its output must read back, by the standard quoting rules, as the text it was given
// (with the formula guard undone), and never hold a field or record separator outside quotes.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "report/csv_field.h"

using namespace kestrivo;

namespace {

// One field as a standard CSV reader takes it; false when the text is not exactly one field.
bool read_field(const std::string& field, std::string& text) {
    text.clear();
    if (field.empty() || field[0] != '"') {
        text = field;
        return field.find_first_of(",\"\n") == std::string::npos;
    }
    for (size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '"') {
            text += field[i];
        } else if (i + 1 == field.size()) {
            return true;
        } else if (field[i + 1] == '"') {
            text += '"';
            ++i;
        } else {
            return false;
        }
    }
    return false;  // no closing quote
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string field = encode_csv_field(text);
    std::string read_back;
    FUZZ_CHECK(read_field(field, read_back));
    // What a spreadsheet reads never starts like a formula; a lone "-" (standard input's name) computes
    // nothing and stays as it is.
    FUZZ_CHECK(read_back.empty() || read_back == "-" ||
               std::string("\t\r+-=@").find(read_back[0]) == std::string::npos);
    // An apostrophe and a guarded byte read the same whether the guard or the text put it there.
    const std::string expected = !text.empty() && text[0] == '\'' ? strip_csv_guard(text) : text;
    FUZZ_CHECK(strip_csv_guard(read_back) == expected);
    return 0;
}
