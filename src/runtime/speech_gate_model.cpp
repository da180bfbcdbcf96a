#include "runtime/speech_gate_model.h"

#include <algorithm>
#include <cstdio>

#include "platform/cancellation.h"
#include "runtime/ort_ok.h"

namespace kestrivo {

namespace {

constexpr size_t context_samples = 64;
constexpr size_t state_values = 2 * 1 * 128;

bool fail(std::string& error_text, const std::string& text) {
    error_text = text;
    return false;
}

// Tensor facts of one input, each read independently: a failed step leaves its flag false.
struct InputShape {
    bool is_tensor = false;
    bool has_rank = false;
    size_t rank = 0;
    bool has_dims = false;
    int64_t dims[3] = {0, 0, 0};
};

// `want_dims` reads the first three dimensions when the rank is exactly 3.
bool read_input_shape(const OrtSession* session, size_t index, const char* context, bool want_dims, InputShape& shape,
                      std::string& error_text) {
    OrtTypeInfoHandle type_info;
    if (!ort_ok(ort().SessionGetInputTypeInfo(session, index, type_info.out()), context, error_text)) return false;
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    if (OrtStatusHandle(ort().CastTypeInfoToTensorInfo(type_info.get(), &tensor)) || !tensor) return true;
    shape.is_tensor = true;
    if (OrtStatusHandle(ort().GetDimensionsCount(tensor, &shape.rank))) return true;
    shape.has_rank = true;
    if (want_dims && shape.rank == 3) shape.has_dims = !OrtStatusHandle(ort().GetDimensions(tensor, shape.dims, 3));
    return true;
}

// Lists the names in model order, separated by ", ", and notes the wanted ones by position.
template <size_t N>
bool collect_names(const OrtSession* session, bool inputs, OrtAllocator* allocator, const char* const (&wanted)[N],
                   std::string& found, size_t (&seen_at)[N], bool (&seen)[N], std::string& error_text) {
    size_t count = 0;
    if (!ort_ok(inputs ? ort().SessionGetInputCount(session, &count) : ort().SessionGetOutputCount(session, &count),
                inputs ? "VAD SessionGetInputCount" : "VAD SessionGetOutputCount", error_text))
        return false;
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (!ort_ok(inputs ? ort().SessionGetInputName(session, i, allocator, &name)
                           : ort().SessionGetOutputName(session, i, allocator, &name),
                    inputs ? "VAD SessionGetInputName" : "VAD SessionGetOutputName", error_text))
            return false;
        const std::string text = name ? name : "";
        if (!ort_ok(ort().AllocatorFree(allocator, name), "VAD AllocatorFree", error_text)) return false;
        if (i) found += ", ";
        found += text;
        for (size_t w = 0; w < N; ++w) {
            if (text == wanted[w]) {
                seen[w] = true;
                seen_at[w] = i;  // a later duplicate wins
            }
        }
    }
    return true;
}

// Checks that an output is a float tensor holding at least `needed` values before anything reads it.
bool check_output(OrtValue* value, const char* name, const char* shape_context, const char* data_context, size_t needed,
                  OutputTensor& output, std::string& error_text) {
    if (!read_output(value, shape_context, data_context, output, error_text)) return false;
    char text[128];
    if (!output.is_float) {
        std::snprintf(text, sizeof text, "VAD '%s' is not a float tensor", name);
        return fail(error_text, text);
    }
    if (output.count < needed) {
        std::snprintf(text, sizeof text, "VAD '%s' holds %zu value(s), fewer than %zu", name, output.count, needed);
        return fail(error_text, text);
    }
    return true;
}

}  // namespace

bool SpeechGateModel::open(const OrtEnvironment& environment, const std::string& model_path, std::string& error_text) {
    SessionRecipe recipe;
    recipe.context_prefix = "VAD ";
    recipe.full_graph_optimization = true;
    recipe.intra_op_threads = 1;
    recipe.without_cpu_arena = true;
    if (!session_.open(environment, model_path, recipe, error_text)) return false;
    OrtAllocator* allocator = nullptr;
    if (!ort_ok(ort().GetAllocatorWithDefaultOptions(&allocator), "VAD GetAllocator", error_text)) return false;
    const OrtSession* session = session_.get();

    const char* const input_names[] = {"input", "state", "sr"};
    std::string found_inputs;
    size_t input_at[3] = {0, 0, 0};
    bool input_seen[3] = {false, false, false};
    if (!collect_names(session, true, allocator, input_names, found_inputs, input_at, input_seen, error_text))
        return false;
    if (!input_seen[0] || !input_seen[1] || !input_seen[2])
        return fail(error_text,
                    "VAD model does not match the Silero v5/v6 contract (need inputs input/state/sr, "
                    "found: " +
                        found_inputs +
                        "). An old v4 silero_vad.onnx (separate h/c states) is not supported - fetch "
                        "the current model from " +
                        silero_vad_download + ".");

    InputShape state;
    if (!read_input_shape(session, input_at[1], "VAD state TypeInfo", true, state, error_text)) return false;
    if (!state.is_tensor) return fail(error_text, "VAD 'state' input is not a tensor");
    if (!state.has_rank || state.rank != 3)
        return fail(error_text, "VAD 'state' is not rank-3 (Silero v5/v6 expects [2,1,128])");
    // A free dimension reads as -1 and is refused in the first and last place; the middle one is free.
    if (state.has_dims && (state.dims[0] != 2 || state.dims[2] != 128)) {
        char text[128];
        std::snprintf(text, sizeof text, "VAD 'state' shape [%lld,*,%lld] != Silero v5/v6 [2,*,128]",
                      static_cast<long long>(state.dims[0]), static_cast<long long>(state.dims[2]));
        return fail(error_text, text);
    }

    InputShape sr;
    if (!read_input_shape(session, input_at[2], "VAD sr TypeInfo", false, sr, error_text)) return false;
    if (sr.has_rank) {
        if (sr.rank > 1) return fail(error_text, "VAD 'sr' input rank > 1 (not a Silero v5/v6 model)");
        sr_rank_ = static_cast<int64_t>(sr.rank);
    }

    const char* const output_names[] = {"output", "stateN"};
    std::string found_outputs;
    size_t output_at[2] = {0, 0};
    bool output_seen[2] = {false, false};
    if (!collect_names(session, false, allocator, output_names, found_outputs, output_at, output_seen, error_text))
        return false;
    if (!output_seen[0] || !output_seen[1])
        return fail(error_text,
                    "VAD model outputs do not match Silero v5/v6 (need output/stateN, found: " + found_outputs + ")");
    return true;
}

bool SpeechGateModel::speech_probabilities(const std::vector<float>& signal, const std::function<void(float)>& on_chunk,
                                           std::string& error_text) const {
    const uint64_t chunks = signal.size() / speech_gate_chunk_samples;
    if (chunks == 0) return true;

    // The tensors wrap these buffers, so rewriting a buffer changes what the next Run sees.
    std::vector<float> input(context_samples + speech_gate_chunk_samples, 0.0f);
    std::vector<float> state(state_values, 0.0f);
    int64_t rate = 16000;
    OrtValueHandle input_tensor, state_tensor, rate_tensor;
    const int64_t input_shape[2] = {1, static_cast<int64_t>(input.size())};
    const int64_t state_shape[3] = {2, 1, 128};
    const int64_t rate_shape[1] = {1};
    if (!wrap_cpu_tensor(input.data(), input.size() * sizeof(float), input_shape, 2,
                         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, input_tensor, "VAD CreateCpuMemoryInfo",
                         "VAD create input tensor", error_text) ||
        !wrap_cpu_tensor(state.data(), state.size() * sizeof(float), state_shape, 3,
                         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, state_tensor, "VAD CreateCpuMemoryInfo",
                         "VAD create state tensor", error_text) ||
        !wrap_cpu_tensor(&rate, sizeof rate, rate_shape, sr_rank_ == 0 ? 0 : 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64,
                         rate_tensor, "VAD CreateCpuMemoryInfo", "VAD create sr tensor", error_text))
        return false;

    const char* const input_names[] = {"input", "state", "sr"};
    const char* const output_names[] = {"output", "stateN"};
    const OrtValue* const inputs[] = {input_tensor.get(), state_tensor.get(), rate_tensor.get()};
    for (uint64_t c = 0; c < chunks; ++c) {
        if (work_cancelled()) {
            error_text = cancelled_text;
            return false;
        }
        const float* chunk = signal.data() + c * speech_gate_chunk_samples;
        std::copy(chunk, chunk + speech_gate_chunk_samples, input.begin() + context_samples);

        OrtValue* raw[2] = {nullptr, nullptr};
        OrtStatus* status = ort().Run(session_.get(), nullptr, input_names, inputs, 3, output_names, 2, raw);
        OrtValueHandle output(raw[0]), state_out(raw[1]);
        if (!ort_ok(status, "VAD Run", error_text)) return false;
        OutputTensor p, next_state;
        if (!check_output(output.get(), "output", "VAD output shape", "VAD output data", 1, p, error_text) ||
            !check_output(state_out.get(), "stateN", "VAD stateN shape", "VAD stateN data", state_values, next_state,
                          error_text))
            return false;

        on_chunk(p.data[0]);
        std::copy(next_state.data, next_state.data + state_values, state.begin());
        std::copy(input.end() - context_samples, input.end(), input.begin());
    }
    return true;
}

}  // namespace kestrivo
