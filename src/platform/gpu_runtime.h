#pragma once

namespace kestrivo {

// The ONNX Runtime build this system uses: the library file, its GPU execution provider, and the texts
// that name them to the user.
struct GpuRuntime {
    const char* library_name;    // the file loaded from the executable's directory
    const char* provider_name;   // in the usage title, the about text and the "[model]" banner
    const char* append_symbol;   // the library's export that appends the provider to session options
    const char* append_context;  // the call's name in a failure text
    const char* append_missing;  // the failure when the library lacks `append_symbol`
    const char* load_failure;    // the failure when the library cannot be loaded
    const char* library_word;    // what the version texts call the library file
    const char* gpu_help;        // the --gpu help text ("{}" stands for the default)
    const char* about_runtime;   // the about text's two lines on where the runtime comes from
};

const GpuRuntime& gpu_runtime();

// False when the runtime beside the executable has no GPU provider at all (the CPU build set-up installs
// on Linux lacks libonnxruntime_providers_cuda.so): trying it could only fail.
bool gpu_provider_present();

}  // namespace kestrivo
