#pragma once

namespace kestrivo {

struct ColorFlags {
    bool stdout_color = false;
    bool stderr_color = false;
    bool stdout_terminal = false;  // whatever NO_COLOR says
    bool stderr_terminal = false;
};

// NO_COLOR (any value, even empty) turns both colours off; otherwise each stream gets colour when it is a
// terminal.
ColorFlags decide_colors();

}  // namespace kestrivo
