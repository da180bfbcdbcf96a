#include "service/serve_main.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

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

// Closes the listening socket once the server runs (a signal may come before its loop has started).
void stop_listening(DetectionServer& server, const std::atomic<bool>& listener_done) {
    while (!server.is_running() && !listener_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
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

    // The workers' heaps and one for the connection threads: with a heap per thread, the resident memory
    // of a long-running service crept up by about a tenth over its first thousands of requests.
    limit_allocator_heaps(options.workers + 1);

    // The engine outlives the server, whose threads analyse through it.
    Engine engine;
    ServiceState state(options, engine);
    state.token = token;
    DetectionServer server(state);
    int port = options.listen_port;
    if (!server.bind(options.listen_address, port, error)) {
        std::fprintf(stderr, "[serve] %s\n", error.c_str());
        return 1;
    }
    std::atomic<bool> listener_done{false};
    std::thread listener([&] {
        server.listen_after_bind();
        listener_done = true;
    });
    const bool bracketed = options.listen_address.find(':') != std::string::npos;
    std::fprintf(stderr, "[serve] listening on http://%s%s%s:%d (models loading)\n", bracketed ? "[" : "",
                 options.listen_address.c_str(), bracketed ? "]" : "", port);

    if (!load_models(options, engine, state)) {
        stop_listening(server, listener_done);
        listener.join();
        return 1;
    }
    state.ready = true;
    std::fprintf(stderr, "[serve] ready: %d worker(s), queue %d, uploads up to %llu bytes%s\n", options.workers,
                 options.queue, static_cast<unsigned long long>(options.max_upload_bytes),
                 token.empty() ? "" : ", bearer token required");

    const int signal_number = wait_for_termination_signal();
    state.stopping = true;
    std::fprintf(stderr, "[serve] signal %d: no new connections; answering the %d request(s) received\n",
                 signal_number, state.pool.waiting() + state.pool.running());
    stop_listening(server, listener_done);
    listener.join();
    std::fprintf(stderr, "[serve] stopped\n");
    return 0;
}

}  // namespace kestrivo
