#include "platform/gpu_runtime.h"

namespace kestrivo {

const GpuRuntime& gpu_runtime() {
    static const GpuRuntime runtime{
        .library_name = "onnxruntime.dll",
        .provider_name = "DirectML",
        .append_symbol = "OrtSessionOptionsAppendExecutionProvider_DML",
        .append_context = "AppendExecutionProvider_DML",
        .append_missing =
            "OrtSessionOptionsAppendExecutionProvider_DML not found (this needs the DirectML build of "
            "onnxruntime.dll)",
        .load_failure =
            "cannot load onnxruntime.dll from the application directory (place onnxruntime.dll + "
            "onnxruntime_providers_shared.dll beside the exe; DirectML.dll is in-box in System32)",
        .library_word = "DLL",
        .gpu_help =
            "DXGI/DirectML adapter index (default {}); without --gpu\n"
            "and --cpu: DirectML when it starts, else the CPU",
        .about_runtime =
            "Runtime: place onnxruntime.dll + onnxruntime_providers_shared.dll beside\n"
            "the exe; DirectML.dll is in-box (System32). silero_vad.onnx beside the exe\n",
    };
    return runtime;
}

// DirectML is built into onnxruntime.dll and DirectML.dll is in-box; whether a device starts is only
// known by trying.
bool gpu_provider_present() { return true; }

}  // namespace kestrivo
