#pragma once
#include <functional>
#include <string>
#include <vector>

#include "pipeline/file_result.h"
#include "runtime/speech_gate_model.h"

// Runs the voice-activity model over the whole 16 kHz signal in chunks of 512 samples, each after the
// previous chunk's last 64 samples (zeros before the first) and from the state the previous chunk ended
// in, and hands every chunk's P(speech) to `on_chunk` in order. The last n mod 512 samples are not
// examined. Returns false with the failing step's text at the first failure.
bool speech_probabilities(const std::vector<float>& signal, const SpeechGateModel& gate,
                          const std::function<void(float)>& on_chunk, std::string& error_text);

// The gate run of one file: counts the chunks whose P(speech) reaches `threshold` (a NaN never does) and
// fills the result's gate figures (vad_ran .. vad_p_head_count, speech_regions) on success only; on failure returns
// false with the failing step's text and leaves them untouched.
bool run_speech_gate(const std::vector<float>& signal, const SpeechGateModel& gate, float threshold,
                     FileResult& result, std::string& error_text);
