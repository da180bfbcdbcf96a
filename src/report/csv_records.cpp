#include "report/csv_records.h"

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
