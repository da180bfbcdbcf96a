#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "setup/run_options.h"

namespace kestrivo {

// Everything `kestrivo serve` runs with: the options it shares with a batch run (models, speech gate,
// threshold, --max-seconds, --threads) in the RunOptions base, and the service's own.
struct ServeOptions : RunOptions {
    std::string listen_address = "127.0.0.1";  // --listen ADDR:PORT; loopback unless told otherwise
    int listen_port = 8080;                     // 0: any free port (the start-up line names it)
    int workers = 0;                            // analysis threads; 0 until parsing sets the usable cores
    int queue = 16;                             // requests admitted beyond the busy workers
    uint64_t max_upload_bytes = 64ull << 20;    // one request's body, all its files together
    double request_timeout = 30.0;              // seconds to receive a request, and per write of its answer
    std::string token_file;                     // --token-file: every request needs its bearer token
    std::string spool_directory;                // --spool: uploads kept in unnamed files there, not in memory
};

struct ServeParseOutcome {
    std::optional<ServeOptions> options;
    int exit_code = 0;
};

// The arguments after "serve". Errors and the help go to the streams here, as the batch parser does.
ServeParseOutcome parse_serve_command_line(const std::vector<std::string>& arguments);

void print_serve_usage(std::FILE* stream);

}  // namespace kestrivo
