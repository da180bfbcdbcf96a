#include "service/serve_token.h"

#include <fstream>

namespace kestrivo {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool read_token_file(const std::string& path, std::string& token, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the token file " + path;
        return false;
    }
    std::string line;
    std::getline(in, line);
    size_t begin = 0, end = line.size();
    while (begin < end && is_blank(line[begin])) ++begin;
    while (end > begin && is_blank(line[end - 1])) --end;
    token = line.substr(begin, end - begin);
    if (token.empty()) {
        error = "the token file " + path + " holds no token on its first line";
        return false;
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
