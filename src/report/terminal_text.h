#pragma once
#include <string>

namespace kestrivo {

// A file name as it may be shown on a terminal: control bytes (C0, DEL, and C1 controls written in
// UTF-8) and bytes that are no part of valid UTF-8 are written as escapes ("\n", "\r", "\t", "\x1b",
// "\xc2\x9b"), so a name cannot move the cursor, change colours or rewrite the screen. Printable text,
// UTF-8 included, is kept.
std::string terminal_safe(const std::string& name);

// The name as the console shows it: escaped on a terminal, the exact bytes anywhere else.
inline std::string console_name(const std::string& name, bool on_terminal) {
    return on_terminal ? terminal_safe(name) : name;
}

}  // namespace kestrivo
