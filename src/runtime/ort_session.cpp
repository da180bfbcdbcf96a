#include "runtime/ort_session.h"

#include "platform/dynamic_library.h"
#include "platform/file_descriptor.h"
#include "platform/gpu_runtime.h"
#include "platform/native_path.h"
#include "platform/usable_cores.h"
#include "runtime/ort_ok.h"

namespace kestrivo {

namespace {

bool append_gpu(OrtSessionOptions* options, int gpu_index, const std::string& prefix, std::string& error_text) {
    const GpuRuntime& runtime = gpu_runtime();
    // The provider function is looked up as an export of the loaded library and not in the
    // function table, so a library built without it yields null here.
    const auto append = reinterpret_cast<OrtAppendGpuFn>(library_symbol(g_ort.module, runtime.append_symbol));
    if (!append) {
        error_text = runtime.append_missing;
        return false;
    }
    return ort_ok(append(options, gpu_index), (prefix + runtime.append_context).c_str(), error_text);
}

}  // namespace

bool ModelSession::open(const OrtEnvironment& environment, const std::string& model_path, const SessionRecipe& recipe,
                        std::string& error_text) {
    const std::string& p = recipe.context_prefix;
    const auto context = [&p](const char* call) { return p + call; };
    if (!ort_ok(ort().CreateSessionOptions(options_.out()), context("CreateSessionOptions").c_str(), error_text))
        return false;
    if (recipe.sequential_without_mem_pattern &&
        (!ort_ok(ort().DisableMemPattern(options_.get()), context("DisableMemPattern").c_str(), error_text) ||
         !ort_ok(ort().SetSessionExecutionMode(options_.get(), ORT_SEQUENTIAL),
                 context("SetSessionExecutionMode").c_str(), error_text)))
        return false;
    if (recipe.without_cpu_arena &&
        !ort_ok(ort().DisableCpuMemArena(options_.get()), context("DisableCpuMemArena").c_str(), error_text))
        return false;
    if (recipe.full_graph_optimization &&
        !ort_ok(ort().SetSessionGraphOptimizationLevel(options_.get(), ORT_ENABLE_ALL),
                context("SetGraphOptimizationLevel").c_str(), error_text))
        return false;
    // Always an explicit count: left to itself, the runtime starts a thread per core of the machine and pins
    // each to one, outside the cores this process was given as often as not. With a count it pins nothing,
    // so its threads keep the process's affinity.
    const int threads = recipe.intra_op_threads > 0 ? recipe.intra_op_threads : usable_cores();
    if (!ort_ok(ort().SetIntraOpNumThreads(options_.get(), threads), context("SetIntraOpNumThreads").c_str(),
                error_text))
        return false;
    // Without an appended provider the session runs on the library's CPU provider.
    if (recipe.gpu && !append_gpu(options_.get(), recipe.gpu_index, p, error_text)) return false;
    // The runtime would wait forever on a FIFO and read a device such as /dev/zero without end; a file
    // it cannot open at all is left to its own refusal.
    FileDescriptor model_file;
    std::string why;
    if (open_regular_file(model_path, model_file, why, LastLink::follow) == OpenOutcome::not_regular) {
        error_text = p + "cannot read the model " + model_path + " (" + why + ")";
        return false;
    }
    return ort_ok(ort().CreateSession(environment.get(), native_path(model_path).c_str(), options_.get(), session_.out()),
                  context("CreateSession").c_str(), error_text);
}

// `bytes` is the buffer's size in bytes, not elements, and must cover the whole shape: a float
// tensor of shape {1, 16000} needs 64000. A tensor already held in `tensor` is released before the
// new one is written.
bool wrap_cpu_tensor(void* data, size_t bytes, const int64_t* shape, size_t rank, ONNXTensorElementDataType type,
                     OrtValueHandle& tensor, const char* memory_context, const char* tensor_context,
                     std::string& error_text) {
    OrtMemoryInfoHandle memory;
    if (!ort_ok(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, memory.out()), memory_context,
                error_text))
        return false;
    // The tensor keeps no reference to the memory description, so it may go first.
    return ort_ok(ort().CreateTensorWithDataAsOrtValue(memory.get(), data, bytes, shape, rank, type, tensor.out()),
                  tensor_context, error_text);
}

bool read_output(OrtValue* value, const char* shape_context, const char* data_context, OutputTensor& output,
                 std::string& error_text) {
    OrtTensorInfoHandle info;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    // Cleared first, so a failed read cannot leave the data pointer of an earlier output behind.
    output = OutputTensor{};
    if (!ort_ok(ort().GetTensorTypeAndShape(value, info.out()), shape_context, error_text) ||
        !ort_ok(ort().GetTensorElementType(info.get(), &type), shape_context, error_text) ||
        !ort_ok(ort().GetTensorShapeElementCount(info.get(), &output.count), shape_context, error_text))
        return false;
    output.is_float = type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    // Another element type is not an error here: the result is true with `data` null, so callers
    // must test is_float before they read values.
    if (!output.is_float) return true;
    void* data = nullptr;
    if (!ort_ok(ort().GetTensorMutableData(value, &data), data_context, error_text)) return false;
    // Points into the memory of `value`, so it is valid only while that OrtValue lives.
    output.data = static_cast<const float*>(data);
    return true;
}

}  // namespace kestrivo
