#pragma once
#include <string>

namespace kestrivo {

// A file name as it may be shown on a terminal: control bytes (C0, DEL, and C1 controls written in
// UTF-8), invisible format characters (bidirectional controls such as U+202E, zero-width characters,
// U+2028 and U+2029, ...) and bytes that are no part of valid UTF-8 are written as escapes of their
// bytes ("\n", "\r", "\t", "\x1b", "\xc2\x9b", "\xe2\x80\xae"), so a name cannot move the cursor,
// change colours, rewrite the screen or reorder the line it stands in. Printable text, UTF-8 included,
// is kept.
std::string terminal_safe(const std::string& name);

// The name as the console shows it: escaped on a terminal, the exact bytes anywhere else.
inline std::string console_name(const std::string& name, bool on_terminal) {
    return on_terminal ? terminal_safe(name) : name;
}

}  // namespace kestrivo
