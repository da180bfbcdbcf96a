#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/ort_session.h"

namespace kestrivo {

inline constexpr const char* default_speech_gate_file = "silero_vad.onnx";

// Where users fetch the voice-activity model: named in the missing-model warning and in the refusal of
// an older model.
inline constexpr const char* silero_vad_download = "https://github.com/snakers4/silero-vad";

// The gate judges 512 samples (32 ms at 16 kHz) at a time.
inline constexpr size_t speech_gate_chunk_samples = 512;

// The voice-activity session of the speech gate: one per run, owned by the run driver. Once opened, the
// model has the inputs "input", "state" ([2,*,128]) and "sr" (rank 0 or 1) and the outputs "output" and
// "stateN".
class SpeechGateModel {
public:
    // Opens the model in an open environment, on the CPU with one intra-op thread, and checks its
    // streaming contract.
    bool open(const OrtEnvironment& environment, const std::string& model_path, std::string& error_text);

    // Runs the model over `signal` (16 kHz mono) in chunks of speech_gate_chunk_samples, each with the 64 samples
    // before it as context and the state carried from chunk to chunk, and hands each chunk's P(speech) to `on_chunk`. A
    // trailing partial chunk is not run.
    bool speech_probabilities(const std::vector<float>& signal, const std::function<void(float)>& on_chunk,
                              std::string& error_text) const;

    // Rank of the model's "sr" input: 0 (a scalar) or 1.
    int64_t sr_rank() const { return sr_rank_; }

private:
    ModelSession session_;
    int64_t sr_rank_ = 1;  // rank of "sr" as the model declares it; 1 when it cannot be read
};

}  // namespace kestrivo
