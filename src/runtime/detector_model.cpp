/*
 * Opens an ONNX model through the ONNX Runtime C API and scores one window per call. Set-up
 * creates the session, takes names and shapes from the model, applies the sidecar, and checks the
 * label indices after both. Scoring reads the finished DetectorModel without changing it, runs the
 * session and turns the output into P(fake) with a softmax. ort_check is true on an error, so
 * runtime calls are chained with || and stop at the first failure. A model has to be opened
 * successfully before it is scored, and not scored after release_detector.
 */
#include "runtime/detector_model.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <cstdio>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "runtime/label_softmax.h"
#include "runtime/ort_check.h"
#include "runtime/sidecar.h"

namespace {

bool fail(std::string& error_text, std::string text) {
    error_text = std::move(text);
    return false;
}

// Copies a name the library allocated and frees the library's copy.
bool copy_name(char* name, OrtAllocator* allocator, std::string& out, std::string& error_text) {
    // The copy has to come before the free below, which ends the life of `name`. A null name gives
    // an empty string.
    out = name ? name : "";
    return !ort_check(ort().AllocatorFree(allocator, name), "AllocatorFree", error_text);
}

// The dimensions of a tensor type. `is_tensor` tells a non-tensor (false) from a runtime failure.
bool tensor_dimensions(const OrtTypeInfo* type_info, std::vector<int64_t>& dims, bool& is_tensor,
                       std::string& error_text) {
    // Set first, so that a failing runtime call returns false with this still true and its reason
    // in error_text.
    is_tensor = true;
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    if (ort_check(ort().CastTypeInfoToTensorInfo(type_info, &tensor), "CastTypeInfoToTensorInfo",
                  error_text))
        return false;
    // The call can succeed and still give null, for a type that is not a tensor. No message is set
    // here; the caller words its own.
    if (!tensor) {
        is_tensor = false;
        return false;
    }
    size_t count = 0;
    if (ort_check(ort().GetDimensionsCount(tensor, &count), "GetDimensionsCount", error_text)) return false;
    dims.assign(count, 0);
    // A scalar has no dimensions, so there is nothing to fetch. It returns true with `dims` empty,
    // and callers must test for that before using back().
    if (count != 0 && ort_check(ort().GetDimensions(tensor, dims.data(), count), "GetDimensions", error_text))
        return false;
    return true;
}

// The function is looked up by name at run time, so a runtime library without CUDA can still serve
// cpu_only. The library must be loaded before this is called.
bool append_cuda(OrtSessionOptions* options, int gpu_index, std::string& error_text) {
    const auto append = reinterpret_cast<OrtAppendCudaFn>(
        library_symbol(g_ort.module, "OrtSessionOptionsAppendExecutionProvider_CUDA"));
    if (!append)
        return fail(error_text, "OrtSessionOptionsAppendExecutionProvider_CUDA not found (this needs the "
                                "CUDA build of libonnxruntime.so.1)");
    return !ort_check(append(options, gpu_index), "AppendExecutionProvider_CUDA", error_text);
}

// On failure `model` may be left partly filled, so it is usable only after a true result.
bool set_up_detector(const std::string& model_path, const std::string& sidecar_option, bool cpu_only,
                     int gpu_index, int intra_op_threads, DetectorModel& model, std::string& error_text) {
    // Chooses the path only. The file is read further down, when `model` already holds the shapes
    // taken from the session.
    const SidecarChoice sidecar = select_sidecar(model_path, sidecar_option, executable_directory());
    // Both must succeed before the first use of ort() and g_ort.env below.
    if (!load_ort_runtime(error_text) || !ensure_ort_env(error_text)) return false;

    // A session takes its options when it is created, so they must be complete before
    // CreateSession.
    if (ort_check(ort().CreateSessionOptions(model.session_options.out()), "CreateSessionOptions",
                  error_text) ||
        ort_check(ort().DisableMemPattern(model.session_options.get()), "DisableMemPattern", error_text) ||
        ort_check(ort().SetSessionExecutionMode(model.session_options.get(), ORT_SEQUENTIAL),
                  "SetSessionExecutionMode", error_text))
        return false;
    // Zero or less leaves the runtime's own thread count in place.
    if (intra_op_threads > 0 &&
        ort_check(ort().SetIntraOpNumThreads(model.session_options.get(), intra_op_threads), "SetIntraOpNumThreads",
                  error_text))
        return false;
    // A CUDA provider that cannot be added ends the set-up; there is no silent change to the CPU.
    if (!cpu_only && !append_cuda(model.session_options.get(), gpu_index, error_text)) return false;
    if (ort_check(ort().CreateSession(g_ort.env, model_path.c_str(), model.session_options.get(),
                                      model.session.out()),
                  "CreateSession", error_text))
        return false;

    OrtAllocator* allocator = nullptr;
    if (ort_check(ort().GetAllocatorWithDefaultOptions(&allocator), "GetAllocatorWithDefaultOptions",
                  error_text))
        return false;
    // Just the first input and the first output are used. score_window passes their names to Run,
    // so they are copied into the model.
    char* name = nullptr;
    if (ort_check(ort().SessionGetInputName(model.session.get(), 0, allocator, &name), "SessionGetInputName",
                  error_text) ||
        !copy_name(name, allocator, model.input_name, error_text))
        return false;
    // copy_name has freed what this pointed to.
    name = nullptr;
    if (ort_check(ort().SessionGetOutputName(model.session.get(), 0, allocator, &name),
                  "SessionGetOutputName", error_text) ||
        !copy_name(name, allocator, model.output_name, error_text))
        return false;

    std::vector<int64_t> dims;
    {
        OrtTypeInfoHandle input_type;
        if (ort_check(ort().SessionGetInputTypeInfo(model.session.get(), 0, input_type.out()),
                      "SessionGetInputTypeInfo", error_text))
            return false;
        bool is_tensor = true;
        // Separates the two kinds of false: a runtime failure keeps the message it set, while a
        // non-tensor input gets one here.
        if (!tensor_dimensions(input_type.get(), dims, is_tensor, error_text))
            return is_tensor ? false : fail(error_text, "model input is not a tensor");
    }
    // back() on an empty vector is undefined, so this test must come first.
    if (dims.empty()) return fail(error_text, "model input has no dimensions (not an audio tensor)");
    // The last axis is time, and the runtime reports a free axis as -1. Dimensions {1, 64000} give
    // a fixed window of 64000 samples; {1, -1} makes the model dynamic and leaves window_samples
    // as it was.
    if (dims.back() <= 0) {
        model.is_dynamic = true;
    } else {
        model.window_samples = dims.back();
        // Half a window of one sample is no hop at all: window planning would never end.
        if (model.window_samples < 2)
            return fail(error_text, "model input window of 1 sample is too short to plan windows "
                                    "(need at least 2 samples)");
    }

    {
        // The label count is a best effort: any failure keeps the default of 2.
        std::string ignored;
        OrtTypeInfoHandle output_type;
        bool is_tensor = true;
        // The last axis is taken as the label count: {1, 2} gives 2. A free axis or a size above
        // INT32_MAX is passed over, which keeps the cast to 32 bits exact.
        std::vector<int64_t> out_dims;
        if (!ort_check(ort().SessionGetOutputTypeInfo(model.session.get(), 0, output_type.out()),
                       "SessionGetOutputTypeInfo", ignored) &&
            tensor_dimensions(output_type.get(), out_dims, is_tensor, ignored) && !out_dims.empty() &&
            out_dims.back() > 0 && out_dims.back() <= INT32_MAX)
            model.num_labels = static_cast<int32_t>(out_dims.back());
    }

    unsigned mask = 0;
    const bool read_ok = read_sidecar(sidecar.path, model, mask);
    // Saved at once, because the calls inside apply_sidecar_rules may change errno before strerror
    // needs it.
    const int read_errno = errno;
    // Runs even when the sidecar could not be read, and is told so through read_ok. An unreadable
    // sidecar that the user did not name is therefore no failure by itself.
    if (!apply_sidecar_rules(model, read_ok, mask, sidecar.path, sidecar.is_fallback, model_path, error_text))
        return false;
    // Defaults in place of a sidecar the user named could reverse every verdict (another fake index).
    if (!read_ok && sidecar.named)
        return fail(error_text, "cannot read the sidecar " + sidecar.path + " (" + std::strerror(read_errno) +
                                    "); a sidecar named with --sidecar must be readable");
    // Stands after the sidecar step so that the final values are tested. With 2 labels the indices
    // 0 and 1 pass and 2 is refused; the fake index later picks a value out of the model's output.
    if (model.label_index_fake < 0 || model.label_index_fake >= model.num_labels ||
        model.label_index_real < 0 || model.label_index_real >= model.num_labels)
        return fail(error_text, "label indices out of range for the model's output width");

    const char* provider = cpu_only ? "CPU" : "CUDA";
    if (model.is_dynamic)
        std::fprintf(stderr,
                     "[model] %s  (%s, adapter %d, NATIVE-LENGTH dynamic: win %.0f s, tail >= %.2f s, floor "
                     "%lld, fake=idx %d, eps %.0e, %d labels; sidecar %s)\n",
                     model_path.c_str(), provider, gpu_index, model.window_seconds, model.min_segment_seconds,
                     static_cast<long long>(model.min_input_samples), model.label_index_fake,
                     static_cast<double>(model.norm_eps), model.num_labels, sidecar.path.c_str());
    else
        std::fprintf(stderr, "[model] %s  (%s, adapter %d, window %lld, %d labels; %s)\n", model_path.c_str(),
                     provider, gpu_index, static_cast<long long>(model.window_samples), model.num_labels,
                     read_ok ? ("sidecar " + sidecar.path).c_str() : "no sidecar read, defaults apply");
    return true;
}

}  // namespace

// Prints the reason on standard error and also leaves it in error_text, so a caller that prints it
// again shows it twice.
bool open_detector(const std::string& model_path, const std::string& sidecar_option, bool cpu_only,
                   int gpu_index, DetectorModel& model, std::string& error_text, int intra_op_threads) {
    if (set_up_detector(model_path, sidecar_option, cpu_only, gpu_index, intra_op_threads, model, error_text))
        return true;
    std::fprintf(stderr, "[model] %s\n", error_text.c_str());
    std::fprintf(stderr, "[model] Cannot classify without a model. Fix the model/runtime, pass --model "
                         "<file.onnx>, or use --preproc for front-end only.\n");
    return false;
}

// Keeps its working state in locals and leaves `model` unchanged. `count` is not compared with
// window_samples, so the caller must pass the length that a fixed-window model expects.
bool score_window(const DetectorModel& model, const float* samples, size_t count, float& p_fake,
                  std::string& error_text) {
    // The tensor made below wraps the caller's samples without copying them, so the buffer must
    // stay valid until Run has returned.
    OrtValueHandle input;
    {
        OrtMemoryInfoHandle memory;
        if (ort_check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, memory.out()),
                      "CreateCpuMemoryInfo", error_text))
            return false;
        // A batch of one: 64000 samples give the shape {1, 64000}.
        const int64_t shape[2] = {1, static_cast<int64_t>(count)};
        // The runtime only reads the input; its interface takes a non-const pointer.
        OrtStatus* status = ort().CreateTensorWithDataAsOrtValue(
            memory.get(), const_cast<float*>(samples), count * sizeof(float), shape, 2,
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, input.out());
        // Describes where the buffer lies and is needed just to create the tensor. It is released
        // before the status is looked at, so that both outcomes pass through here.
        memory.reset();
        if (ort_check(status, "CreateTensorWithDataAsOrtValue", error_text)) return false;
    }

    OrtValueHandle output;
    const char* input_names[] = {model.input_name.c_str()};
    const char* output_names[] = {model.output_name.c_str()};
    const OrtValue* inputs[] = {input.get()};
    OrtStatus* status = ort().Run(model.session.get(), nullptr, input_names, inputs, 1, output_names, 1,
                                  output.out());
    // The run is over, so the wrapper around the samples can go whether it succeeded or not.
    input.reset();
    if (ort_check(status, "Run", error_text)) return false;

    // Will point into memory owned by `output`, so the scores must be read while that value is
    // alive.
    void* data = nullptr;
    if (ort_check(ort().GetTensorMutableData(output.get(), &data), "GetTensorMutableData", error_text))
        return false;

    // Read no more than the output holds, and only as floats.
    const int n = model.num_labels > 0 ? model.num_labels : 2;
    OrtTensorInfoHandle shape_info;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    size_t values = 0;
    if (ort_check(ort().GetTensorTypeAndShape(output.get(), shape_info.out()), "GetTensorTypeAndShape",
                  error_text) ||
        ort_check(ort().GetTensorElementType(shape_info.get(), &type), "GetTensorElementType", error_text) ||
        ort_check(ort().GetTensorShapeElementCount(shape_info.get(), &values), "GetTensorShapeElementCount",
                  error_text))
        return false;
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return fail(error_text, "detector output is not a float tensor");
    // More values than labels are accepted, fewer are not: with 2 labels an output of 3 values
    // passes, and one of 1 value would be read past its end.
    if (values < static_cast<size_t>(n)) {
        char text[128];
        std::snprintf(text, sizeof text, "detector output holds %zu value(s), fewer than its %d labels", values, n);
        return fail(error_text, text);
    }

    // The cast is valid because the element type was checked above.
    const double p = label_softmax(static_cast<const float*>(data), n, model.label_index_fake);
    // A NaN compares false with any threshold and would pass for an ordinary verdict, so it is
    // reported as an error. p_fake is left untouched then.
    if (!std::isfinite(p)) return fail(error_text, "detector returned a non-finite score");
    p_fake = static_cast<float>(p);
    return true;
}

// Lets go of the session before the options it was created from. The names and settings in `model`
// stay.
void release_detector(DetectorModel& model) {
    model.session.reset();
    model.session_options.reset();
}
