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

// The code point of the valid UTF-8 sequence of `n` bytes at `i`.
char32_t code_point(const std::string& s, size_t i, size_t n) {
    static constexpr unsigned char lead_bits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(s[i]) & lead_bits[n];
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// Characters a terminal does not show but acts on: Unicode's format characters (general category Cf:
// the bidirectional embeddings, overrides, isolates and marks, zero-width characters, the byte order
// mark, tags, ...) and the line and paragraph separators. A bidirectional override can make a name read
// as another verdict, so they are escaped like control bytes.
bool invisible_format_character(char32_t cp) {
    static constexpr char32_t ranges[][2] = {
        {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F},   {0x2028, 0x202E},
        {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& range : ranges)
        if (cp >= range[0] && cp <= range[1]) return true;
    return false;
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
        if (n == 0 || c1 || invisible_format_character(code_point(name, i, n))) {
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
