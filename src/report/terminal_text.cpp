#include "report/terminal_text.h"

#include <cstdio>

namespace kestrivo {

namespace {

void escape_byte(std::string& out, unsigned char c) {
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
}

// Length of the valid UTF-8 sequence starting at `i` (2 to 4), or 0.
size_t utf8_length(const std::string& s, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    const size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string terminal_safe(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape_byte(out, c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t n = utf8_length(name, i);
        // U+0080 to U+009F (C2 80 to C2 9F) are the C1 controls, CSI among them.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (n == 0 || c1) {
            for (size_t k = 0; k < (n ? n : 1); ++k) escape_byte(out, static_cast<unsigned char>(name[i + k]));
            i += n ? n : 1;
        } else {
            out.append(name, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace kestrivo
