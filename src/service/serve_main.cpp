#include "service/serve_main.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/descriptor_limit.h"
#include "platform/dynamic_library.h"
#include "platform/memory_hints.h"
#include "platform/paths.h"
#include "platform/termination_signal.h"
#include "report/model_identity.h"
#include "service/serve_options.h"
#include "service/serve_server.h"
#include "service/serve_token.h"
#include "setup/detector_setup.h"
#include "setup/speech_gate_setup.h"
#include "setup/version.h"

namespace kestrivo {

namespace {

// The models, as a batch run sets them up, with their "[model]" and "[vad]" lines; false when the service
// cannot run.
bool load_models(const ServeOptions& options, Engine& engine, ServiceState& state) {
    std::optional<float> model_threshold;
    if (!set_up_detectors(options, engine, state.facts, model_threshold)) return false;
    const GateSetup gate = set_up_speech_gate(options, engine);
    if (gate == GateSetup::refused) return false;
    if (gate == GateSetup::on) {
        const std::string path = options.vad_model_path.empty()
                                     ? join_path(executable_directory(), default_speech_gate_file)
                                     : options.vad_model_path;
        state.gate.file = file_name_of(path);
        std::string error;
        if (!file_sha256(path, state.gate.sha256, error)) state.gate.sha256.clear();
    }
    AnalysisSettings settings = options;
    settings.dump = false;  // nothing is ever written beside an upload
    if (model_threshold && !options.threshold_given) settings.threshold = *model_threshold;
    if (model_threshold && options.threshold_given && *model_threshold != options.threshold)
        std::fprintf(stderr, "[model] --threshold %.2f in place of the model's own %g\n",
                     static_cast<double>(options.threshold), static_cast<double>(*model_threshold));
    engine.set_settings(settings);
    state.facts.threshold = settings.threshold;
    state.facts.version = kestrivo_version;
    return true;
}

// Descriptors kept for everything but connections: the models, the plugin and the libraries it opens,
// and the uploads' files, which each admitted request holds while it waits.
constexpr long long spare_descriptors = 256;

// Connections served at once: as many as the descriptors left allow, each with room for one file of its
// own, up to a fixed bound.
int connection_limit_for(long long descriptors) {
    return static_cast<int>(std::clamp((descriptors - spare_descriptors) / 2, 16ll, 4096ll));
}

}  // namespace

int run_serve(const std::vector<std::string>& arguments) {
    // Before any thread starts, so that every thread leaves SIGTERM to the wait below.
    block_termination_signals();
    restrict_library_search();
    const ServeParseOutcome parsed = parse_serve_command_line(arguments);
    if (!parsed.options) return parsed.exit_code;
    const ServeOptions& options = *parsed.options;

    std::string token, error;
    if (!options.token_file.empty() && !read_token_file(options.token_file, token, error)) {
        std::fprintf(stderr, "[serve] %s\n", error.c_str());
        return 1;
    }
    if (!options.spool_directory.empty() && !is_directory(options.spool_directory)) {
        std::fprintf(stderr, "[serve] --spool %s is not a directory\n", options.spool_directory.c_str());
        return 1;
    }

    // The workers' heaps and one for the I/O thread: with a heap per thread, the resident memory
    // of a long-running service crept up by about a tenth over its first thousands of requests.
    limit_allocator_heaps(options.workers + 1);

    const long long descriptors = raise_descriptor_limit();

    // The engine outlives the server, whose workers analyse through it.
    Engine engine;
    ServiceState state(options, engine);
    state.token = token;
    DetectionServer server(state, connection_limit_for(descriptors));
    int port = options.listen_port;
    if (!server.listen(options.listen_address, port, error)) {
        std::fprintf(stderr, "[serve] %s\n", error.c_str());
        return 1;
    }
    const bool bracketed = options.listen_address.find(':') != std::string::npos;
    std::fprintf(stderr, "[serve] listening on http://%s%s%s:%d (models loading)\n", bracketed ? "[" : "",
                 options.listen_address.c_str(), bracketed ? "]" : "", port);

    if (!load_models(options, engine, state)) {
        state.stopping = true;
        server.stop();
        return 1;
    }
    state.ready = true;
    std::fprintf(stderr,
                 "[serve] ready: %d worker(s), queue %d, uploads up to %llu bytes, up to %d connections (%lld "
                 "file descriptors)%s\n",
                 options.workers, options.queue, static_cast<unsigned long long>(options.max_upload_bytes),
                 server.connection_limit(), descriptors, token.empty() ? "" : ", bearer token required");

    const int signal_number = wait_for_termination_signal();
    state.stopping = true;
    std::fprintf(stderr, "[serve] signal %d: no new connections; answering the %d request(s) received\n",
                 signal_number, state.pool.waiting() + state.pool.running());
    server.stop();
    std::fprintf(stderr, "[serve] stopped\n");
    return 0;
}

}  // namespace kestrivo
