#include "platform/output_file.h"

namespace kestrivo {

bool OutputFile::write_record(std::string_view text, size_t& length, std::string& error_text) {
    if (write(text, error_text)) {
        length += text.size();
        return true;
    }
    std::string ignored;
    truncate(length, ignored);
    return false;
}

size_t complete_lines_length(std::string_view text) {
    const size_t last = text.rfind('\n');
    return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace kestrivo
