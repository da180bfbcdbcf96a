#include "runtime/speech_gate_model.h"

#include <cstdio>

#include "runtime/ort_check.h"

namespace {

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
bool read_input_shape(const OrtSession* session, size_t index, const char* context, bool want_dims,
                      InputShape& shape, std::string& error_text) {
    OrtTypeInfoHandle type_info;
    if (ort_check(ort().SessionGetInputTypeInfo(session, index, type_info.out()), context, error_text))
        return false;
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    if (OrtStatusHandle(ort().CastTypeInfoToTensorInfo(type_info.get(), &tensor)) || !tensor) return true;
    shape.is_tensor = true;
    if (OrtStatusHandle(ort().GetDimensionsCount(tensor, &shape.rank))) return true;
    shape.has_rank = true;
    if (want_dims && shape.rank == 3)
        shape.has_dims = !OrtStatusHandle(ort().GetDimensions(tensor, shape.dims, 3));
    return true;
}

// Lists the names in model order, separated by ", ", and notes the wanted ones by position.
template <size_t N>
bool collect_names(const OrtSession* session, bool inputs, OrtAllocator* allocator, const char* const (&wanted)[N],
                   std::string& found, size_t (&seen_at)[N], bool (&seen)[N], std::string& error_text) {
    size_t count = 0;
    if (ort_check(inputs ? ort().SessionGetInputCount(session, &count) : ort().SessionGetOutputCount(session, &count),
                  inputs ? "VAD SessionGetInputCount" : "VAD SessionGetOutputCount", error_text))
        return false;
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (ort_check(inputs ? ort().SessionGetInputName(session, i, allocator, &name)
                             : ort().SessionGetOutputName(session, i, allocator, &name),
                      inputs ? "VAD SessionGetInputName" : "VAD SessionGetOutputName", error_text))
            return false;
        const std::string text = name ? name : "";
        if (ort_check(ort().AllocatorFree(allocator, name), "VAD AllocatorFree", error_text)) return false;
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

}  // namespace

bool open_speech_gate(const std::string& model_path, SpeechGateModel& model, std::string& error_text) {
    if (!load_ort_runtime(error_text) || !ensure_ort_env(error_text)) return false;
    if (ort_check(ort().CreateSessionOptions(model.session_options.out()), "VAD CreateSessionOptions", error_text) ||
        ort_check(ort().SetSessionGraphOptimizationLevel(model.session_options.get(), ORT_ENABLE_ALL),
                  "VAD SetGraphOptimizationLevel", error_text) ||
        ort_check(ort().SetIntraOpNumThreads(model.session_options.get(), 1), "VAD SetIntraOpNumThreads",
                  error_text))
        return false;
    // No execution provider is appended: the gate runs on the library's CPU provider.
    if (ort_check(ort().CreateSession(g_ort.env, model_path.c_str(), model.session_options.get(),
                                      model.session.out()),
                  "VAD CreateSession", error_text))
        return false;
    OrtAllocator* allocator = nullptr;
    if (ort_check(ort().GetAllocatorWithDefaultOptions(&allocator), "VAD GetAllocator", error_text)) return false;
    const OrtSession* session = model.session.get();

    const char* const input_names[] = {"input", "state", "sr"};
    std::string found_inputs;
    size_t input_at[3] = {0, 0, 0};
    bool input_seen[3] = {false, false, false};
    if (!collect_names(session, true, allocator, input_names, found_inputs, input_at, input_seen, error_text))
        return false;
    if (!input_seen[0] || !input_seen[1] || !input_seen[2])
        return fail(error_text, "VAD model does not match the Silero v5/v6 contract (need inputs input/state/sr, "
                                "found: " + found_inputs +
                                    "). An old v4 silero_vad.onnx (separate h/c states) is not supported - fetch "
                                    "the current model from " + SILERO_VAD_DOWNLOAD + ".");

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
        model.sr_rank = static_cast<int64_t>(sr.rank);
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

void release_speech_gate(SpeechGateModel& model) {
    model.session.reset();
    model.session_options.reset();
}
