/*
 * Opens the environment in steps that can each fail with an error text: load the library, create
 * the environment in a local handle, disable its telemetry events, then keep it. env_ is set by
 * the last step alone, so a failed open leaves the object closed and a later call starts over.
 */
#include "runtime/ort_environment.h"

#include "platform/library_message.h"
#include "runtime/ort_ok.h"

namespace kestrivo {

namespace {

// `param` is the address held by sink_, passed through the runtime untyped. It is registered only
// for a non-empty sink, so the call needs no test.
void log_to_sink(void* param, OrtLoggingLevel, const char*, const char*, const char*, const char* message) {
    (*static_cast<const RuntimeLogSink*>(param))(library_message(message));
}

}  // namespace

bool OrtEnvironment::open(std::string& notice, std::string& error_text, RuntimeLogSink sink) {
    if (env_) return true;
    if (!load_ort_runtime(notice, error_text)) return false;
    OrtEnvHandle env;
    if (sink) {
        sink_ = std::make_unique<RuntimeLogSink>(std::move(sink));
        if (!ort_ok(ort().CreateEnvWithCustomLogger(log_to_sink, sink_.get(), ORT_LOGGING_LEVEL_WARNING, "Kestrivo",
                                                    env.out()),
                    "CreateEnvWithCustomLogger", error_text))
            return false;
    } else if (!ort_ok(ort().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "Kestrivo", env.out()), "CreateEnv", error_text)) {
        return false;
    }
    // A second lock beside the variable: should the runtime ever ignore it, its session events stay off.
    if (!ort_ok(ort().DisableTelemetryEvents(env.get()), "DisableTelemetryEvents", error_text)) return false;
    // Until this move an early return releases the local environment while sink_, which it may
    // still log to, exists.
    env_ = std::move(env);
    return true;
}

}  // namespace kestrivo
