#include "platform/gpu_runtime.h"

#include "platform/paths.h"

namespace kestrivo {

const GpuRuntime& gpu_runtime() {
    static const GpuRuntime runtime{
        .library_name = "libonnxruntime.so.1",
        .provider_name = "CUDA",
        .append_symbol = "OrtSessionOptionsAppendExecutionProvider_CUDA",
        .append_context = "AppendExecutionProvider_CUDA",
        .append_missing =
            "OrtSessionOptionsAppendExecutionProvider_CUDA not found (this needs the CUDA build of "
            "libonnxruntime.so.1)",
        .load_failure =
            "cannot load libonnxruntime.so.1 from the application directory (place libonnxruntime.so.1 beside "
            "the exe; CUDA runs also need libonnxruntime_providers_shared.so and "
            "libonnxruntime_providers_cuda.so there)",
        .library_word = "library",
        .gpu_help =
            "CUDA device id (default {}); without --gpu and --cpu:\n"
            "CUDA when the runtime has it and it starts, else the CPU",
        .about_runtime =
            "Runtime: place libonnxruntime.so.1 beside\n"
            "the exe; CUDA libraries come from the system. silero_vad.onnx beside the exe\n",
    };
    return runtime;
}

// The runtime loads its CUDA provider from its own folder, the executable's.
bool gpu_provider_present() {
    return is_regular_file(join_path(executable_directory(), "libonnxruntime_providers_cuda.so"));
}

}  // namespace kestrivo
