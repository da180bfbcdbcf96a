#include "platform/console.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace kestrivo {

namespace {

// A console stream, with escape sequences switched on; false for a file, a pipe or an old console.
bool console_with_escapes(DWORD which, bool switch_on) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
    if (!switch_on || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return true;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool terminal(std::FILE* stream, DWORD which) {
    DWORD mode = 0;
    return _isatty(_fileno(stream)) && GetConsoleMode(GetStdHandle(which), &mode);
}

}  // namespace

ColorFlags decide_colors() {
    // Reports and file names are UTF-8 throughout.
    SetConsoleOutputCP(CP_UTF8);
    ColorFlags flags;
    flags.stdout_terminal = terminal(stdout, STD_OUTPUT_HANDLE);
    if (std::getenv("NO_COLOR") != nullptr) return flags;
    flags.stdout_color = flags.stdout_terminal && console_with_escapes(STD_OUTPUT_HANDLE, true);
    flags.stderr_color = terminal(stderr, STD_ERROR_HANDLE) && console_with_escapes(STD_ERROR_HANDLE, true);
    return flags;
}

}  // namespace kestrivo
