#include "platform/console.h"

#include <unistd.h>

#include <cstdlib>

namespace kestrivo {

ColorFlags decide_colors() {
    ColorFlags flags;
    flags.stdout_terminal = isatty(STDOUT_FILENO) == 1;
    flags.stderr_terminal = isatty(STDERR_FILENO) == 1;
    if (std::getenv("NO_COLOR") != nullptr) return flags;
    // A terminal here always takes escape sequences; there is no console mode to switch on.
    flags.stdout_color = isatty(STDOUT_FILENO) == 1;
    flags.stderr_color = isatty(STDERR_FILENO) == 1;
    return flags;
}

}  // namespace kestrivo
