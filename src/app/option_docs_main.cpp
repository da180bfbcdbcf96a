// kestrivo-option-docs: the build's writer of the texts made from the option table.
//   kestrivo-option-docs man TEMPLATE   the manual page, TEMPLATE with its options and version filled in
//   kestrivo-option-docs bash           the bash completion script
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/option_docs.h"

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "bash" && argc == 2) {
        std::fputs(kestrivo::bash_completion_script().c_str(), stdout);
        return 0;
    }
    if (what == "man" && argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "kestrivo-option-docs: cannot read %s\n", argv[2]);
            return 1;
        }
        std::fputs(kestrivo::fill_man_page(text.str()).c_str(), stdout);
        return 0;
    }
    std::fputs("usage: kestrivo-option-docs man TEMPLATE | bash\n", stderr);
    return 1;
}
