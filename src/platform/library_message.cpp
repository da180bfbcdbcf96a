#include "platform/library_message.h"

namespace kestrivo {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_break(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string library_message(const char* text) {
    std::string line;
    if (!text) return line;
    const char* p = text;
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
