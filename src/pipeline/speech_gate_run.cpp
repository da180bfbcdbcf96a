#include "pipeline/speech_gate_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace kestrivo {

bool run_speech_gate(const std::vector<float>& signal, const SpeechGateModel& gate, float threshold, FileResult& result,
                     std::string& error_text) {
    uint64_t chunks = 0;
    uint64_t speech = 0;
    std::array<float, 6> head{};
    uint64_t head_count = 0;
    SpeechRegionBuilder regions(speech_gate_chunk_samples);
    const auto count = [&](float p) {
        ++chunks;
        const bool is_speech = p >= threshold;  // a NaN never counts
        if (is_speech) ++speech;
        regions.add_chunk(is_speech);
        if (head_count < head.size()) head[head_count++] = p;
    };
    if (!gate.speech_probabilities(signal, count, error_text)) return false;

    result.vad_ran = true;
    result.vad_chunks = chunks;
    result.vad_speech_chunks = speech;
    // Samples over the rate, as the regions are timed: 104 chunks are 3.328 s, not 0.032 * 104 =
    // 3.3280000000000003.
    result.speech_s = static_cast<double>(speech * speech_gate_chunk_samples) / 16000.0;
    result.speech_ratio = chunks ? static_cast<double>(speech) / static_cast<double>(chunks) : 0.0;
    result.vad_p_head = head;
    result.vad_p_head_count = head_count;
    result.speech_regions = regions.finish();
    return true;
}

}  // namespace kestrivo
