#pragma once

struct ColorFlags {
    bool stdout_color = false;
    bool stderr_color = false;
};

// NO_COLOR (any value, even empty) turns both off; otherwise each stream gets colour when it is a terminal.
ColorFlags decide_colors();
