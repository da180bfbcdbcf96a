#pragma once
#include <functional>
#include <memory>
#include <string>

#include "runtime/ort_handles.h"

namespace kestrivo {

// Takes each message the runtime logs (warnings and worse), already on one line without colour codes.
// It may be called from the runtime's own threads.
using RuntimeLogSink = std::function<void(const std::string& message)>;

// The runtime environment every session lives in. Construct it before the models and it outlives
// them: members and locals are destroyed in reverse order, so sessions are released first.
class OrtEnvironment {
public:
    // Loads the runtime when not yet loaded, then creates the environment (context "CreateEnv") with its
    // telemetry events disabled. True at once when open: the first model that needs the runtime opens it.
    // `notice` gets the version banner line when the runtime loaded now at another API version. With a
    // `sink` the runtime's log messages go to it; without one the runtime prints them itself.
    bool open(std::string& notice, std::string& error_text, RuntimeLogSink sink = {});
    OrtEnv* get() const { return env_.get(); }

private:
    // Held apart so that its address, which the runtime keeps, stays put; declared before the environment,
    // which logs until it is released.
    std::unique_ptr<RuntimeLogSink> sink_;
    OrtEnvHandle env_;
};

}  // namespace kestrivo
