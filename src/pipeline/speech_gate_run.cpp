#include "pipeline/speech_gate_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "runtime/ort_check.h"

namespace {

constexpr size_t chunk_samples = 512;
constexpr size_t context_samples = 64;
constexpr size_t state_values = 2 * 1 * 128;

// Checks that an output holds at least `needed` floats before anything reads it.
bool check_output_size(OrtValue* value, const char* name, size_t needed, std::string& error_text) {
    OrtTensorInfoHandle info;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    size_t count = 0;
    const std::string context = std::string("VAD ") + name + " shape";
    if (ort_check(ort().GetTensorTypeAndShape(value, info.out()), context.c_str(), error_text) ||
        ort_check(ort().GetTensorElementType(info.get(), &type), context.c_str(), error_text) ||
        ort_check(ort().GetTensorShapeElementCount(info.get(), &count), context.c_str(), error_text))
        return false;
    char text[128];
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        std::snprintf(text, sizeof text, "VAD '%s' is not a float tensor", name);
        error_text = text;
        return false;
    }
    if (count < needed) {
        std::snprintf(text, sizeof text, "VAD '%s' holds %zu value(s), fewer than %zu", name, count, needed);
        error_text = text;
        return false;
    }
    return true;
}

}  // namespace

bool speech_probabilities(const std::vector<float>& signal, const SpeechGateModel& gate,
                          const std::function<void(float)>& on_chunk, std::string& error_text) {
    const uint64_t chunks = signal.size() / chunk_samples;
    if (chunks == 0) return true;

    // The tensors wrap these buffers, so rewriting a buffer changes what the next Run sees.
    std::vector<float> input(context_samples + chunk_samples, 0.0f);
    std::vector<float> state(state_values, 0.0f);
    int64_t rate = 16000;
    OrtValueHandle input_tensor, state_tensor, rate_tensor;
    {
        OrtMemoryInfoHandle memory;
        if (ort_check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, memory.out()),
                      "VAD CreateCpuMemoryInfo", error_text))
            return false;
        const int64_t input_shape[2] = {1, static_cast<int64_t>(input.size())};
        const int64_t state_shape[3] = {2, 1, 128};
        const int64_t rate_shape[1] = {1};
        if (ort_check(ort().CreateTensorWithDataAsOrtValue(memory.get(), input.data(), input.size() * sizeof(float),
                                                           input_shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                           input_tensor.out()),
                      "VAD create input tensor", error_text) ||
            ort_check(ort().CreateTensorWithDataAsOrtValue(memory.get(), state.data(), state.size() * sizeof(float),
                                                           state_shape, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                           state_tensor.out()),
                      "VAD create state tensor", error_text) ||
            ort_check(ort().CreateTensorWithDataAsOrtValue(memory.get(), &rate, sizeof rate, rate_shape,
                                                           gate.sr_rank == 0 ? 0 : 1,
                                                           ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, rate_tensor.out()),
                      "VAD create sr tensor", error_text))
            return false;
    }

    const char* const input_names[] = {"input", "state", "sr"};
    const char* const output_names[] = {"output", "stateN"};
    const OrtValue* const inputs[] = {input_tensor.get(), state_tensor.get(), rate_tensor.get()};
    for (uint64_t c = 0; c < chunks; ++c) {
        const float* chunk = signal.data() + c * chunk_samples;
        std::copy(chunk, chunk + chunk_samples, input.begin() + context_samples);

        OrtValue* raw[2] = {nullptr, nullptr};
        OrtStatus* status = ort().Run(gate.session.get(), nullptr, input_names, inputs, 3, output_names, 2, raw);
        OrtValueHandle output(raw[0]), state_out(raw[1]);
        if (ort_check(status, "VAD Run", error_text)) return false;
        if (!check_output_size(output.get(), "output", 1, error_text) ||
            !check_output_size(state_out.get(), "stateN", state_values, error_text))
            return false;
        void* p_data = nullptr;
        void* state_data = nullptr;
        if (ort_check(ort().GetTensorMutableData(output.get(), &p_data), "VAD output data", error_text) ||
            ort_check(ort().GetTensorMutableData(state_out.get(), &state_data), "VAD stateN data", error_text))
            return false;

        on_chunk(*static_cast<const float*>(p_data));
        const float* next_state = static_cast<const float*>(state_data);
        std::copy(next_state, next_state + state_values, state.begin());
        std::copy(input.end() - context_samples, input.end(), input.begin());
    }
    return true;
}

bool run_speech_gate(const std::vector<float>& signal, const SpeechGateModel& gate, float threshold,
                     FileResult& result, std::string& error_text) {
    uint64_t chunks = 0;
    uint64_t speech = 0;
    std::array<float, 6> head{};
    uint64_t head_count = 0;
    SpeechRegionBuilder regions(chunk_samples);
    const auto count = [&](float p) {
        ++chunks;
        const bool is_speech = p >= threshold;  // a NaN never counts
        if (is_speech) ++speech;
        regions.add_chunk(is_speech);
        if (head_count < head.size()) head[head_count++] = p;
    };
    if (!speech_probabilities(signal, gate, count, error_text)) return false;

    result.vad_ran = true;
    result.vad_chunks = chunks;
    result.vad_speech_chunks = speech;
    result.speech_s = 0.032 * static_cast<double>(speech);
    result.speech_ratio = chunks ? static_cast<double>(speech) / static_cast<double>(chunks) : 0.0;
    result.vad_p_head = head;
    result.vad_p_head_count = head_count;
    result.speech_regions = regions.finish();
    return true;
}
