#pragma once
#include "runtime/ort_environment.h"

namespace kestrivo {

// The runtime's log messages as lines of ours on standard error ("[onnxruntime] ..."), on one line and
// without the colour codes the runtime's own printer adds.
RuntimeLogSink runtime_log_sink();

// While one lives, the runtime's messages are dropped: the GPU provider tried in automatic mode fails
// loudly on a machine without it, and that failure is told once, as our own notice.
class QuietRuntimeLog {
public:
    QuietRuntimeLog();
    ~QuietRuntimeLog();
    QuietRuntimeLog(const QuietRuntimeLog&) = delete;
    QuietRuntimeLog& operator=(const QuietRuntimeLog&) = delete;
};

}  // namespace kestrivo
