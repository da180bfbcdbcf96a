#pragma once

namespace kestrivo {

struct ColorFlags {
    bool stdout_color = false;
    bool stderr_color = false;
    bool stdout_terminal = false;  // whatever NO_COLOR says
    bool stderr_terminal = false;
};

// NO_COLOR (any value, even empty) turns both colours off; otherwise each stream gets colour when it is a
// terminal. A Windows console is set up on the way: UTF-8 output, and escape sequences switched on for
// each stream that gets colour (a console that refuses them gets none).
ColorFlags decide_colors();

}  // namespace kestrivo
