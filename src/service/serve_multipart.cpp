#include "service/serve_multipart.h"

#include <algorithm>
#include <cctype>

namespace kestrivo {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of parameter `name` in a header value's ';'-separated parameters (quoted or not), or none.
// One pass over the value; a quoted string ends at its unescaped closing quote.
std::optional<std::string> parameter(std::string_view value, std::string_view name) {
    size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        const size_t equals = value.find('=', i);
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string key = lower(trim(value.substr(i, equals - i)));
        size_t j = equals + 1;
        while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
        std::string text;
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                if (value[j] == '\\' && j + 1 < value.size()) ++j;
                text += value[j];
            }
            i = value.find(';', j);
        } else {
            const size_t end = value.find(';', j);
            text = std::string(trim(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
            i = end;
        }
        if (key == name) return text;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> multipart_boundary(const std::string& content_type) {
    const std::string_view type = trim(std::string_view(content_type).substr(0, content_type.find(';')));
    if (lower(type) != "multipart/form-data") return std::nullopt;
    const std::optional<std::string> boundary = parameter(content_type, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 70) return std::string();
    return boundary;
}

MultipartReader::MultipartReader(std::string boundary, UploadReceiver& receiver)
    : delimiter_("\r\n--" + boundary), receiver_(receiver), held_("\r\n") {}  // the first boundary has no CRLF before it

bool MultipartReader::fail(bool by_receiver) {
    state_ = State::failed;
    receiver_failed_ = by_receiver;
    held_.clear();
    return false;
}

bool MultipartReader::begin_part(std::string_view head) {
    std::optional<std::string> filename;
    int lines = 0;
    for (size_t start = 0; start < head.size();) {
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = head.substr(start, end - start);
        start = end + 2;
        if (++lines > max_part_head_lines) return fail();
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return fail();
        if (lower(trim(line.substr(0, colon))) == "content-disposition")
            filename = parameter(line.substr(colon + 1), "filename");
    }
    if (!receiver_.begin_file(filename)) return fail(true);
    return true;
}

bool MultipartReader::feed(std::string_view bytes) {
    if (state_ == State::failed) return false;
    if (state_ == State::epilogue) return true;  // what follows the closing boundary is ignored
    held_.append(bytes);
    size_t at = 0;  // how much of held_ is decided on
    for (;;) {
        const std::string_view rest = std::string_view(held_).substr(at);
        if (state_ == State::preamble || state_ == State::part_body) {
            const size_t found = rest.find(delimiter_);
            // Without a delimiter, all but a possible delimiter's start is decided on.
            const size_t decided = found != std::string_view::npos
                                       ? found
                                       : (rest.size() >= delimiter_.size() ? rest.size() - (delimiter_.size() - 1) : 0);
            if (state_ == State::part_body && decided > 0 && !receiver_.append(rest.data(), decided)) return fail(true);
            at += decided;
            if (found == std::string_view::npos) break;
            at += delimiter_.size();
            state_ = State::after_boundary;
        } else if (state_ == State::after_boundary) {
            if (rest.size() < 2) break;
            if (rest.substr(0, 2) == "--") {
                state_ = State::epilogue;
                held_.clear();
                return true;
            }
            // A boundary is followed by CRLF or "--"; anything else is no body this service reads.
            if (rest.substr(0, 2) != "\r\n") return fail();
            at += 2;
            state_ = State::part_head;
        } else {  // part_head
            if (rest.size() < 2) break;
            if (rest.substr(0, 2) == "\r\n") {  // a part without header fields
                if (!begin_part(std::string_view())) return false;
                at += 2;
                state_ = State::part_body;
                continue;
            }
            const size_t end = rest.find("\r\n\r\n");
            if (end == std::string_view::npos) {
                if (rest.size() > max_part_head_bytes) return fail();
                break;
            }
            if (end > max_part_head_bytes) return fail();
            if (!begin_part(rest.substr(0, end))) return false;
            at += end + 4;
            state_ = State::part_body;
        }
    }
    held_.erase(0, at);
    return true;
}

}  // namespace kestrivo
