#pragma once
#include "pipeline/engine.h"
#include "setup/run_options.h"

namespace kestrivo {

enum class GateSetup {
    off,      // --no-vad, no model file, or a broken model under --preproc: the run goes on ungated
    on,       // `gate` is open and checked
    refused,  // a broken model in a detection run: the run must end with exit code 1
};

// The start-up decision about the speech gate, with its "[vad]" lines on standard error. The engine's gate
// is on only after `on`; what a failed open created is released with the engine.
GateSetup set_up_speech_gate(const RunOptions& options, Engine& engine);

}  // namespace kestrivo
