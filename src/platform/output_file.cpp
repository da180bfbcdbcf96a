#include "platform/output_file.h"

namespace kestrivo {

size_t complete_lines_length(std::string_view text) {
    const size_t last = text.rfind('\n');
    return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace kestrivo
