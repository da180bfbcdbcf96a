#include "runtime/ort_environment.h"

#include "runtime/ort_ok.h"

namespace kestrivo {

bool OrtEnvironment::open(std::string& notice, std::string& error_text) {
    if (env_) return true;
    if (!load_ort_runtime(notice, error_text)) return false;
    OrtEnvHandle env;
    if (!ort_ok(ort().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "Kestrivo", env.out()), "CreateEnv", error_text))
        return false;
    // A second lock beside the variable: should the runtime ever ignore it, its session events stay off.
    if (!ort_ok(ort().DisableTelemetryEvents(env.get()), "DisableTelemetryEvents", error_text)) return false;
    env_ = std::move(env);
    return true;
}

}  // namespace kestrivo
