// The merge program's inputs: two results files with their records, all from the fuzzer's bytes, merged
// as CSV or JSON Lines (the first byte picks which, and whether a partial merge is allowed). Whatever
// the bytes, the merge refuses with a reason or succeeds; a merged file merges again, alone, to the same
// bytes and the same count, and its every JSON line is a line of an input.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "report/shard_merge.h"

using namespace kestrivo;

namespace {

// One folder for the whole process, its files rewritten for every input.
class Folder {
public:
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kestrivo-merge-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) std::abort();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    FuzzedDataProvider bytes(data, size);
    const uint8_t mode = bytes.ConsumeIntegral<uint8_t>();
    const bool jsonl = mode & 1;
    const std::string extension = jsonl ? ".jsonl" : ".csv";
    std::vector<std::string> inputs;
    std::string all_input;
    for (int i = 0; i < 2; ++i) {
        const std::string path = folder.file("in" + std::to_string(i) + extension);
        const std::string record = bytes.ConsumeRandomLengthString(4096);
        const std::string content = i == 0 ? bytes.ConsumeRandomLengthString(65536) : bytes.ConsumeRemainingBytesAsString();
        write(path, content);
        write(path + ".meta.json", record);
        inputs.push_back(path);
        all_input += content;
    }
    if (mode & 2) inputs.pop_back();
    const MergeSettings settings{static_cast<bool>(mode & 4), "fuzz"};
    const auto merge = [&](const std::vector<std::string>& from, const std::string& to, MergeOutcome& outcome,
                           std::string& error) {
        return jsonl ? merge_shard_jsonls(from, to, settings, outcome, error)
                     : merge_shard_csvs(from, to, settings, outcome, error);
    };
    const std::string out = folder.file("out" + extension), again = folder.file("again" + extension);
    MergeOutcome outcome;
    std::string error;
    if (!merge(inputs, out, outcome, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const std::string merged = slurp(out);
    if (jsonl) {
        size_t lines = 0;
        for (size_t start = 0; start < merged.size(); ++lines) {
            const size_t end = merged.find('\n', start);
            FUZZ_CHECK(end != std::string::npos);
            FUZZ_CHECK(all_input.find(merged.substr(start, end + 1 - start)) != std::string::npos);
            start = end + 1;
        }
        FUZZ_CHECK(lines == outcome.rows);
    }
    MergeOutcome second;
    FUZZ_CHECK(merge({out}, again, second, error));
    FUZZ_CHECK(second.rows == outcome.rows);
    FUZZ_CHECK(slurp(again) == merged);
    return 0;
}
