#include "platform/library_message.h"

namespace kestrivo {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_break(char c) { return c == '\n' || c == '\r'; }

// Past the terminal escape sequence that starts at `p` (an ESC): a control sequence (ESC [ parameters,
// then a final byte from '@' to '~'), a string command (ESC ] and the like, up to BEL or ESC \\), or
// ESC and one more byte.
const char* past_escape(const char* p) {
    ++p;
    if (*p == '[') {
        for (++p; *p && !(*p >= '@' && *p <= '~'); ++p) {
        }
        return *p ? p + 1 : p;
    }
    if (*p == ']' || *p == 'P' || *p == '_' || *p == '^' || *p == 'X') {
        for (++p; *p && *p != '\a' && !(*p == '\x1b' && p[1] == '\\'); ++p) {
        }
        return !*p ? p : *p == '\a' ? p + 1 : p + 2;
    }
    return *p ? p + 1 : p;
}

}  // namespace

std::string library_message(const char* text) {
    std::string line;
    if (!text) return line;
    // Colour codes and other terminal sequences go first, so they never reach our lines.
    std::string plain;
    for (const char* q = text; *q;) {
        if (*q == '\x1b')
            q = past_escape(q);
        else
            plain += *q++;
    }
    const char* p = plain.c_str();
    while (*p) {
        if (!is_space(*p)) {
            line += *p++;
            continue;
        }
        const char* run = p;
        bool breaks = false;
        for (; *p && is_space(*p); ++p) breaks = breaks || is_break(*p);
        if (!*p) break;  // trailing white space goes
        if (!breaks)
            line.append(run, p);
        else if (!line.empty())
            line += ' ';  // a line break and the white space around it
    }
    return line;
}

}  // namespace kestrivo
