// The resume loader. The first byte picks the case:
// - odd: the rest is any CSV file, which must load without fault;
// - even: the rest is a list of file names, separated by NUL bytes, written as rows exactly as a run
//   writes them; every name must then be found again, so that resuming skips it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input_file.h"
#include "report/csv_writer.h"
#include "report/resume_set.h"

using namespace kestrivo;

namespace {

std::vector<std::string> split_at_nul(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file(".csv");
    if (size == 0) return 0;
    ResumeSet set;
    if (data[0] & 1) {
        load_resume_set(file.write(data + 1, size - 1), set);
        return 0;
    }
    const std::vector<std::string> names = split_at_nul(data + 1, size - 1);
    std::string csv = csv_header_line;
    FileResult failed;  // the short row shape, whose notes field holds the reason
    failed.reason = "cannot read file, \"quoted\"\nnext line";
    FileResult scored;  // the full row shape
    scored.status = Status::real;
    for (size_t i = 0; i < names.size(); ++i) csv += format_csv_row(names[i], i % 2 ? failed : scored);
    load_resume_set(file.write(reinterpret_cast<const uint8_t*>(csv.data()), csv.size()), set);
    for (const std::string& name : names) FUZZ_CHECK(name.empty() || set.contains(name));
    return 0;
}
