#include "report/jsonl_records.h"

#include <nlohmann/json.hpp>

#include "report/result_json.h"

namespace kestrivo {

namespace {

bool sound_line(std::string_view line, std::string& name) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    return object.is_object() && object.contains("filename") && object["filename"].is_string() &&
           record_file_name(object, name);
}

}  // namespace

JsonlRecords read_jsonl_records(std::string_view text) {
    JsonlRecords records;
    const size_t last = text.rfind('\n');
    records.complete_length = last == std::string_view::npos ? 0 : last + 1;
    std::string name;
    // Lines are checked once; the sound ones are copied only when there is a damaged one to leave out.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t start = 0; start < records.complete_length;) {
            const size_t end = text.find('\n', start);
            const std::string_view line = text.substr(start, end - start);
            if (sound_line(line, name)) {
                if (pass == 0)
                    records.names.insert(name);
                else
                    records.sound_lines.append(text.data() + start, end + 1 - start);
            } else if (pass == 0) {
                ++records.damaged;
            }
            start = end + 1;
        }
        if (records.damaged == 0) break;
    }
    return records;
}

}  // namespace kestrivo
