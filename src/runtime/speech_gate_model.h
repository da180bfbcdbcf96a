#pragma once
#include <cstdint>
#include <string>

#include "runtime/ort_handles.h"

inline constexpr const char* DEFAULT_SPEECH_GATE_FILE = "silero_vad.onnx";

// Where users fetch the voice-activity model: named in the missing-model warning and in the refusal of
// an older model.
inline constexpr const char* SILERO_VAD_DOWNLOAD = "https://github.com/snakers4/silero-vad";

// The voice-activity session of the speech gate: one per run, owned by the run driver. Once opened, the
// model has the inputs "input", "state" ([2,*,128]) and "sr" (rank 0 or 1) and the outputs "output" and
// "stateN".
struct SpeechGateModel {
    OrtSessionOptionsHandle session_options;
    OrtSessionHandle session;  // declared after the options, so it is released first
    int64_t sr_rank = 1;       // rank of "sr" as the model declares it; 1 when it cannot be read
};

// Opens the model at `model_path` on the CPU with one intra-op thread and checks its streaming
// contract. On failure what was created so far stays in `model` for the caller to release.
bool open_speech_gate(const std::string& model_path, SpeechGateModel& model, std::string& error_text);

// Releases the session, then its options. Call before the detector's release and release_ort_env.
void release_speech_gate(SpeechGateModel& model);
