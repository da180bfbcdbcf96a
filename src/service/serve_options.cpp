#include "service/serve_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/usable_cores.h"
#include "setup/command_line.h"
#include "setup/option_table.h"
#include "setup/version.h"

namespace kestrivo {

namespace {

// The service's own options write into a ServeOptions; the shared table hands readers the RunOptions
// base, which here always is one.
ServeOptions& serve_part(RunOptions& o) { return static_cast<ServeOptions&>(o); }

// A whole number in [min, max]; prints why not.
bool whole_number(const std::string& text, const char* name, double min, double max, double& value) {
    if (!parse_number_option(text, name, value)) return false;
    if (value != std::floor(value) || value < min || value > max) {
        std::fprintf(stderr, "[error] %s expects a whole number from %.0f to %.0f, got '%s'\n", name, min, max,
                     text.c_str());
        return false;
    }
    return true;
}

bool read_listen(const std::string& value, RunOptions& o) {
    // ADDR:PORT, with an IPv6 address in brackets: [::1]:8080.
    std::string address, port;
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        if (close != std::string::npos && close + 1 < value.size() && value[close + 1] == ':') {
            address = value.substr(1, close - 1);
            port = value.substr(close + 2);
        }
    } else if (const size_t colon = value.rfind(':'); colon != std::string::npos) {
        address = value.substr(0, colon);
        port = value.substr(colon + 1);
        if (address.find(':') != std::string::npos) address.clear();  // an IPv6 address needs brackets
    }
    double number = 0;
    if (address.empty() || port.empty()) {
        std::fprintf(stderr, "[error] --listen expects ADDR:PORT (e.g. 127.0.0.1:8080 or [::1]:8080), got '%s'\n",
                     value.c_str());
        return false;
    }
    if (!whole_number(port, "--listen port", 0, 65535, number)) return false;
    serve_part(o).listen_address = address;
    serve_part(o).listen_port = static_cast<int>(number);
    return true;
}

bool read_workers(const std::string& value, RunOptions& o) {
    double number = 0;
    if (!whole_number(value, "--workers", 1, 1024, number)) return false;
    serve_part(o).workers = static_cast<int>(number);
    return true;
}

bool read_queue(const std::string& value, RunOptions& o) {
    double number = 0;
    if (!whole_number(value, "--queue", 0, 65536, number)) return false;
    serve_part(o).queue = static_cast<int>(number);
    return true;
}

bool read_max_upload(const std::string& value, RunOptions& o) {
    double number = 0;
    if (!whole_number(value, "--max-upload-bytes", 1, 1ull << 40, number)) return false;
    serve_part(o).max_upload_bytes = static_cast<uint64_t>(number);
    return true;
}

bool read_timeout(const std::string& value, RunOptions& o) {
    double number = 0;
    if (!parse_number_option(value, "--request-timeout", number)) return false;
    if (!(number >= 0.1 && number <= 86400)) {
        std::fprintf(stderr, "[error] --request-timeout must be from 0.1 to 86400 seconds\n");
        return false;
    }
    serve_part(o).request_timeout = number;
    return true;
}

bool read_token_file(const std::string& value, RunOptions& o) {
    serve_part(o).token_file = value;
    return true;
}

bool read_spool(const std::string& value, RunOptions& o) {
    serve_part(o).spool_directory = value;
    return true;
}

// clang-format off
const OptionSpec serve_own_options[] = {
    {.name = "--listen", .value_name = "<addr:port>", .target = read_listen,
     .help = "address and port to listen on (default 127.0.0.1:8080;\n"
             "port 0: any free port); [::1]:8080 for IPv6", .label_width = 22},
    {.name = "--workers", .value_name = "<n>", .target = read_workers,
     .help = "analysis threads (default: the cores this process may use)", .label_width = 22},
    {.name = "--queue", .value_name = "<n>", .target = read_queue,
     .help = "requests admitted while all workers are busy; more get 429\n"
             "(default 16)", .label_width = 22},
    {.name = "--max-upload-bytes", .value_name = "<n>", .target = read_max_upload,
     .help = "largest request body, all its files together; more gets\n"
             "413 (default 67108864, 64 MiB)", .label_width = 22},
    {.name = "--request-timeout", .value_name = "<s>", .target = read_timeout,
     .help = "seconds to receive a whole request, and to write each part\n"
             "of its answer (default 30)", .label_width = 22},
    {.name = "--token-file", .value_name = "<file>", .target = read_token_file,
     .help = "every request needs 'Authorization: Bearer <token>' with\n"
             "the token this file holds (its first line)", .label_width = 22},
    {.name = "--spool", .value_name = "<dir>", .target = read_spool,
     .help = "keep uploads in unnamed files in dir instead of memory", .label_width = 22},
};
// clang-format on

// The batch options that mean the same for the service.
const char* const shared_names[] = {"--model", "--sidecar", "--model-set", "--threshold", "--gpu", "--cpu", "--no-vad",
                                    "--vad-model", "--vad-threshold", "--vad-min-speech", "--max-seconds",
                                    "--threads", "--batch"};

const OptionSpec* find_serve_option(const std::string& argument) {
    for (const OptionSpec& option : serve_own_options)
        if (argument == option.name) return &option;
    for (const char* name : shared_names)
        if (argument == name) return find_option(argument);
    return nullptr;
}

ServeParseOutcome exit_with(int code) {
    ServeParseOutcome outcome;
    outcome.exit_code = code;
    return outcome;
}

}  // namespace

void print_serve_usage(std::FILE* stream) {
    std::fprintf(stream, "Kestrivo %s  (AI-speech detector)\n", kestrivo_version);
    std::fputs(
        "Usage: kestrivo serve [options]\n"
        "  An HTTP service: POST audio to /v1/analyze, one JSON result per file (the\n"
        "  JSON Lines row of a batch run); GET /healthz, /readyz, /metrics, /v1/info.\n",
        stream);
    for (const OptionSpec& option : serve_own_options) std::fputs(help_rows(option).c_str(), stream);
    for (const char* name : shared_names) std::fputs(help_rows(*find_option(name)).c_str(), stream);
    std::fputs(
        "  -h, --help       : this help\n"
        "Each request's detector runs on one thread unless --threads says otherwise.\n"
        "SIGTERM or SIGINT: stop accepting, answer every request received, exit 0.\n",
        stream);
}

ServeParseOutcome parse_serve_command_line(const std::vector<std::string>& arguments) {
    ServeOptions o;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            print_serve_usage(stdout);
            return exit_with(0);
        }
        const OptionSpec* option = find_serve_option(argument);
        if (option == nullptr) {
            std::fprintf(stderr, "[error] kestrivo serve: unknown option '%s'\n", argument.c_str());
            print_serve_usage(stderr);
            return exit_with(1);
        }
        if (takes_value(*option) && i + 1 >= arguments.size()) {
            std::fprintf(stderr, "[error] %s expects a value\n", option->name);
            return exit_with(1);
        }
        const std::string& value = takes_value(*option) ? arguments[++i] : argument;
        if (!apply_option(*option, value, o)) return exit_with(1);
    }
    if (!model_choice_is_clear(o)) return exit_with(1);
    if (o.workers == 0) o.workers = usable_cores();
    // Each request's detector on one thread: the workers are the parallelism.
    if (o.intra_op_threads == 0) o.intra_op_threads = 1;
    o.front_end_threads = o.intra_op_threads;
    ServeParseOutcome outcome;
    outcome.options = o;
    return outcome;
}

}  // namespace kestrivo
