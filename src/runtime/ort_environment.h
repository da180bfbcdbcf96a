#pragma once
#include <string>

#include "runtime/ort_handles.h"

namespace kestrivo {

// The runtime environment every session lives in. Construct it before the models and it outlives
// them: members and locals are destroyed in reverse order, so sessions are released first.
class OrtEnvironment {
public:
    // Loads the runtime when not yet loaded, then creates the environment (context "CreateEnv") with its
    // telemetry events disabled. True at once when open: the first model that needs the runtime opens it.
    // `notice` gets the version banner line when the runtime loaded now at another API version.
    bool open(std::string& notice, std::string& error_text);
    OrtEnv* get() const { return env_.get(); }

private:
    OrtEnvHandle env_;
};

}  // namespace kestrivo
