#include "runtime/onnx_detector.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gpu_runtime.h"
#include "platform/paths.h"
#include "runtime/label_softmax.h"
#include "runtime/ort_ok.h"
#include "runtime/sidecar.h"

namespace kestrivo {

namespace {

bool fail(std::string& error_text, std::string text) {
    error_text = std::move(text);
    return false;
}

// Copies a name the library allocated and frees the library's copy.
bool copy_name(char* name, OrtAllocator* allocator, std::string& out, std::string& error_text) {
    // The copy has to come first: after AllocatorFree the library's characters are gone.
    out = name ? name : "";
    return ort_ok(ort().AllocatorFree(allocator, name), "AllocatorFree", error_text);
}

// The dimensions of a tensor type. `is_tensor` tells a non-tensor (false) from a runtime failure.
bool tensor_dimensions(const OrtTypeInfo* type_info, std::vector<int64_t>& dims, bool& is_tensor,
                       std::string& error_text) {
    is_tensor = true;
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    if (!ort_ok(ort().CastTypeInfoToTensorInfo(type_info, &tensor), "CastTypeInfoToTensorInfo", error_text))
        return false;
    // The cast reports success with a null result for a non-tensor type; error_text is left alone
    // here, so the caller supplies the message.
    if (!tensor) {
        is_tensor = false;
        return false;
    }
    size_t count = 0;
    if (!ort_ok(ort().GetDimensionsCount(tensor, &count), "GetDimensionsCount", error_text)) return false;
    dims.assign(count, 0);
    // A scalar has no dimensions: dims stays empty and the call is skipped.
    if (count != 0 && !ort_ok(ort().GetDimensions(tensor, dims.data(), count), "GetDimensions", error_text))
        return false;
    return true;
}

}  // namespace

bool OnnxDetector::open(const OrtEnvironment& environment, const DetectorSettings& settings, std::string& error_text) {
    const std::string& model_path = settings.model_path;
    const SidecarChoice sidecar = select_sidecar(model_path, settings.sidecar_option, executable_directory());
    SessionRecipe recipe;
    recipe.sequential_without_mem_pattern = true;
    recipe.intra_op_threads = settings.intra_op_threads;
    recipe.gpu = !settings.cpu_only;
    recipe.gpu_index = settings.gpu_index;
    if (!session_.open(environment, model_path, recipe, error_text)) return false;
    OrtSession* session = session_.get();

    OrtAllocator* allocator = nullptr;
    if (!ort_ok(ort().GetAllocatorWithDefaultOptions(&allocator), "GetAllocatorWithDefaultOptions", error_text))
        return false;
    char* name = nullptr;
    if (!ort_ok(ort().SessionGetInputName(session, 0, allocator, &name), "SessionGetInputName", error_text) ||
        !copy_name(name, allocator, wiring_.input_name, error_text))
        return false;
    name = nullptr;
    if (!ort_ok(ort().SessionGetOutputName(session, 0, allocator, &name), "SessionGetOutputName", error_text) ||
        !copy_name(name, allocator, wiring_.output_name, error_text))
        return false;

    std::vector<int64_t> dims;
    {
        OrtTypeInfoHandle input_type;
        if (!ort_ok(ort().SessionGetInputTypeInfo(session, 0, input_type.out()), "SessionGetInputTypeInfo", error_text))
            return false;
        bool is_tensor = true;
        if (!tensor_dimensions(input_type.get(), dims, is_tensor, error_text))
            return is_tensor ? false : fail(error_text, "model input is not a tensor");
    }
    if (dims.empty()) return fail(error_text, "model input has no dimensions (not an audio tensor)");
    wiring_.batch_axis_free = dims.size() >= 2 && dims.front() <= 0;
    if (dims.back() <= 0) {
        wiring_.is_dynamic = true;
    } else {
        wiring_.window_samples = dims.back();
        // Half a window of one sample is no hop at all: window planning would never end.
        if (wiring_.window_samples < 2)
            return fail(error_text,
                        "model input window of 1 sample is too short to plan windows "
                        "(need at least 2 samples)");
    }

    {
        // The label count is a best effort: any failure keeps the default of 2.
        std::string ignored;
        OrtTypeInfoHandle output_type;
        bool is_tensor = true;
        std::vector<int64_t> out_dims;
        if (ort_ok(ort().SessionGetOutputTypeInfo(session, 0, output_type.out()), "SessionGetOutputTypeInfo",
                   ignored) &&
            tensor_dimensions(output_type.get(), out_dims, is_tensor, ignored) && !out_dims.empty() &&
            out_dims.back() > 0 && out_dims.back() <= INT32_MAX)
            wiring_.num_labels = static_cast<int32_t>(out_dims.back());
    }

    unsigned mask = 0;
    std::string read_error;
    const bool read_ok = read_sidecar(sidecar.path, wiring_, mask, read_error);
    if (!apply_sidecar_rules(wiring_, read_ok, mask, sidecar.path, sidecar.is_fallback, model_path, error_text))
        return false;
    // Defaults in place of a sidecar the user named could reverse every verdict (another fake index).
    if (!read_ok && sidecar.named)
        return fail(error_text, "cannot read the sidecar " + sidecar.path + " (" + read_error +
                                    "); a sidecar named with --sidecar must be readable");
    if (wiring_.label_index_fake < 0 || wiring_.label_index_fake >= wiring_.num_labels ||
        wiring_.label_index_real < 0 || wiring_.label_index_real >= wiring_.num_labels)
        return fail(error_text, "label indices out of range for the model's output width");

    const char* provider = settings.cpu_only ? "CPU" : gpu_runtime().provider_name;
    const int gpu_index = settings.gpu_index;
    char text[1024];
    if (wiring_.is_dynamic)
        std::snprintf(text, sizeof text,
                      "  (%s, adapter %d, NATIVE-LENGTH dynamic: win %.0f s, tail >= %.2f s, floor "
                      "%lld, fake=idx %d, eps %.0e, %d labels; sidecar ",
                      provider, gpu_index, wiring_.window_seconds, wiring_.min_segment_seconds,
                      static_cast<long long>(wiring_.min_input_samples), wiring_.label_index_fake,
                      static_cast<double>(wiring_.norm_eps), wiring_.num_labels);
    else
        std::snprintf(text, sizeof text, "  (%s, adapter %d, window %lld, %d labels; %s", provider, gpu_index,
                      static_cast<long long>(wiring_.window_samples), wiring_.num_labels,
                      read_ok ? "sidecar " : "no sidecar read, defaults apply");
    // The paths go in whole, however long.
    description_ =
        shown_path(model_path) + text + (wiring_.is_dynamic || read_ok ? shown_path(sidecar.path) : std::string());
    if (wiring_.has_threshold) {
        std::snprintf(text, sizeof text, "; the model's threshold %g", static_cast<double>(wiring_.threshold));
        description_ += text;
    }
    description_ += ")";
    return true;
}

bool OnnxDetector::score_windows(const float* samples, size_t count, size_t length, float* p_fake,
                                 std::string& error_text) const {
    // Zero windows succeed without a run; run_batch divides by count, so it must not see zero.
    if (wiring_.batch_axis_free) return count == 0 || run_batch(samples, count, length, p_fake, error_text);
    // Without a free batch axis each window gets its own run: with length 64000, window 2 starts
    // at sample 128000. A failure stops the loop with the earlier scores already written.
    for (size_t k = 0; k < count; ++k)
        if (!run_batch(samples + k * length, 1, length, p_fake + k, error_text)) return false;
    return true;
}

bool OnnxDetector::run_batch(const float* samples, size_t count, size_t length, float* p_fake,
                             std::string& error_text) const {
    OrtValueHandle input;
    // Windows lie back to back in samples, so count rows of length values describe the buffer as
    // it is.
    const int64_t shape[2] = {static_cast<int64_t>(count), static_cast<int64_t>(length)};
    // The runtime only reads the input; its interface takes a non-const pointer.
    if (!wrap_cpu_tensor(const_cast<float*>(samples), count * length * sizeof(float), shape, 2,
                         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, input, "CreateCpuMemoryInfo",
                         "CreateTensorWithDataAsOrtValue", error_text))
        return false;

    OrtValueHandle output;
    const char* input_names[] = {wiring_.input_name.c_str()};
    const char* output_names[] = {wiring_.output_name.c_str()};
    const OrtValue* inputs[] = {input.get()};
    OrtStatus* status = ort().Run(session_.get(), nullptr, input_names, inputs, 1, output_names, 1, output.out());
    input.reset();
    if (!ort_ok(status, "Run", error_text)) return false;

    // Read no more than the output holds, and only as floats: one row of labels per window.
    const int n = wiring_.num_labels > 0 ? wiring_.num_labels : 2;
    OutputTensor values;
    if (!read_output(output.get(), "GetTensorTypeAndShape", "GetTensorMutableData", values, error_text)) return false;
    if (!values.is_float) return fail(error_text, "detector output is not a float tensor");
    // Four windows of 2 labels need 8 values; fewer would send the loop below past the end of the
    // output.
    if (values.count < count * static_cast<size_t>(n)) {
        char text[160];
        if (count == 1)
            std::snprintf(text, sizeof text, "detector output holds %zu value(s), fewer than its %d labels",
                          values.count, n);
        else
            std::snprintf(text, sizeof text, "detector output holds %zu value(s), fewer than %d labels for each of %zu windows",
                          values.count, n, count);
        return fail(error_text, text);
    }
    // A batch's rows are spaced by the output's own row length (its size over the batch).
    const size_t row = values.count / count;
    for (size_t k = 0; k < count; ++k) {
        // The size check above makes row at least n, so n labels always fit. With 12 values for 4
        // windows and n = 2, row is 3 and window 1 reads values 3 and 4.
        const float* logits = values.data + k * row;
        // For logits {1, 3} with fake index 1 the log-odds are 2; scale 0.5 and bias -1 make that
        // sigmoid(0) = 0.5, where the plain softmax gives about 0.88.
        const double p = wiring_.calibrated
                             ? calibrated_probability(label_log_odds(logits, n, wiring_.label_index_fake),
                                                      wiring_.calibration_scale, wiring_.calibration_bias)
                             : label_softmax(logits, n, wiring_.label_index_fake);
        // An infinite or NaN logit can turn p into NaN; failing here keeps it out of p_fake,
        // though earlier windows of the batch are already stored.
        if (!std::isfinite(p)) return fail(error_text, "detector returned a non-finite score");
        p_fake[k] = static_cast<float>(p);
    }
    return true;
}

}  // namespace kestrivo
