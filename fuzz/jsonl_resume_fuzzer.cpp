// The JSON Lines reader a resumed run trusts. The first byte picks the case:
// - odd: the rest is any file, read as a resumed run reads it, which must hold what it says: the
//   complete part ends in a line feed, the sound lines kept when some are damaged read back as sound
//   with the same names, and every name is one a sound line gives;
// - even: the rest is a list of file names (any bytes), separated by NUL bytes, written as a run writes
//   their lines; every name must come back with its exact bytes, and no line be damaged.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "report/jsonl_records.h"
#include "report/result_json.h"

using namespace kestrivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const JsonlRecords records = read_jsonl_records(rest);
        FUZZ_CHECK(records.complete_length <= rest.size());
        FUZZ_CHECK(records.complete_length == 0 || rest[records.complete_length - 1] == '\n');
        FUZZ_CHECK(rest.find('\n', records.complete_length) == std::string::npos);
        if (records.damaged == 0) {
            FUZZ_CHECK(records.sound_lines.empty());
        } else {
            const JsonlRecords again = read_jsonl_records(records.sound_lines);
            FUZZ_CHECK(again.damaged == 0);
            FUZZ_CHECK(again.names == records.names);
            FUZZ_CHECK(again.complete_length == records.sound_lines.size());
        }
        return 0;
    }
    std::vector<std::string> names(1);
    for (const char c : rest) {
        if (c == '\0')
            names.emplace_back();
        else
            names.back() += c;
    }
    FileResult result;
    result.status = Status::real;
    RunFacts facts;
    facts.shard_count = 2;
    std::string text;
    for (const std::string& name : names) text += json_line(result_json(name, result, facts));
    const JsonlRecords records = read_jsonl_records(text);
    FUZZ_CHECK(records.damaged == 0);
    FUZZ_CHECK(records.complete_length == text.size());
    for (const std::string& name : names) FUZZ_CHECK(records.names.count(name) == 1);
    FUZZ_CHECK(records.names.size() <= names.size());
    return 0;
}
