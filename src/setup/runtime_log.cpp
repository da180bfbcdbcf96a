#include "setup/runtime_log.h"

#include <atomic>
#include <cstdio>

namespace kestrivo {

namespace {

std::atomic<int> quiet_scopes{0};

}  // namespace

RuntimeLogSink runtime_log_sink() {
    return [](const std::string& message) {
        if (quiet_scopes.load() == 0) std::fprintf(stderr, "[onnxruntime] %s\n", message.c_str());
    };
}

QuietRuntimeLog::QuietRuntimeLog() { ++quiet_scopes; }
QuietRuntimeLog::~QuietRuntimeLog() { --quiet_scopes; }

}  // namespace kestrivo
