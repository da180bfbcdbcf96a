#include "service/serve_token.h"

#include <algorithm>
#include <filesystem>

#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A token file is a few bytes; its first line must end within this many.
constexpr size_t max_token_line = 4096;

}  // namespace

bool read_token_file(const std::string& path, std::string& token, std::string& error) {
    // Links are followed (a mounted secret is a chain of them), but what they lead to must be a regular
    // file: a device or a FIFO is refused at once, never read or waited on.
    std::error_code resolved_error;
    const std::filesystem::path target = std::filesystem::canonical(path, resolved_error);
    FileDescriptor file;
    std::string reason;
    if (resolved_error || open_regular_file(target.string(), file, reason) != OpenOutcome::opened) {
        error = "cannot read the token file " + path + " (" + (resolved_error ? resolved_error.message() : reason) + ")";
        return false;
    }
    std::string line(max_token_line + 1, '\0');
    size_t got = 0;
    while (got < line.size()) {
        const long long n = read_next(file.get(), line.data() + got, line.size() - got);
        if (n < 0) {
            error = "cannot read the token file " + path;
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    line.resize(got);
    const size_t end_of_line = line.find('\n');
    if (end_of_line == std::string::npos && got > max_token_line) {
        error = "the token file " + path + " has a first line longer than " + std::to_string(max_token_line) + " bytes";
        return false;
    }
    line.resize(std::min(line.size(), end_of_line));
    size_t begin = 0, end = line.size();
    while (begin < end && is_blank(line[begin])) ++begin;
    while (end > begin && is_blank(line[end - 1])) --end;
    token = line.substr(begin, end - begin);
    if (token.empty()) {
        error = "the token file " + path + " holds no token on its first line";
        return false;
    }
    for (const char c : token) {
        // A header value carries visible characters and inner blanks only, so no client could send another.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            error = "the token file " + path + " holds a control character in its token";
            return false;
        }
    }
    return true;
}

bool bearer_matches(std::string_view header_value, std::string_view token) {
    const std::string expected = "Bearer " + std::string(token);
    // Every byte of the expected text is compared, whatever the header holds; a length difference
    // counts as a difference without ending the loop early.
    // volatile keeps the compiler from ending the loop at the first difference.
    volatile unsigned difference = header_value.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char given = i < header_value.size() ? static_cast<unsigned char>(header_value[i]) : 0u;
        difference = difference | (given ^ static_cast<unsigned char>(expected[i]));
    }
    return difference == 0;
}

}  // namespace kestrivo
