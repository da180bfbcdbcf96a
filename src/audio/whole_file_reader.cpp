#include "audio/whole_file_reader.h"

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool read_whole_file(const std::string& path, std::vector<unsigned char>& bytes, int64_t& size) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    if (fseeko(file.get(), 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file.get());
    if (end <= 0 || fseeko(file.get(), 0, SEEK_SET) != 0) return false;
    size = static_cast<int64_t>(end);
    if (size > max_in_memory_file_bytes) return false;
    bytes.resize(static_cast<size_t>(size));
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}
