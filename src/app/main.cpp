#include <cstdio>
#include <string>
#include <vector>

#include "app/run_driver.h"
#ifdef KESTRIVO_SERVE
#include "service/serve_main.h"
#endif

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    // `serve` first is the service; a file or folder named so is given as ./serve.
    if (!arguments.empty() && arguments[0] == "serve") {
#ifdef KESTRIVO_SERVE
        return kestrivo::run_serve(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
#else
        std::fputs("[serve] kestrivo serve is not part of this build: the Windows build has no HTTP library.\n"
                   "[serve] Run the service on Linux (see the README); to analyse a file named serve, give ./serve.\n",
                   stderr);
        return 1;
#endif
    }
    return kestrivo::run(arguments);
}
