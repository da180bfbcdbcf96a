#pragma once
// What the detector and the speech gate share about sessions: set-up, tensors over our buffers, and the
// checks on an output before it is read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/ort_environment.h"

namespace kestrivo {

// How a session is set up. Every runtime call's name in an error text is preceded by `context_prefix`.
struct SessionRecipe {
    std::string context_prefix;
    bool sequential_without_mem_pattern = false;  // DisableMemPattern and ORT_SEQUENTIAL
    bool full_graph_optimization = false;         // ORT_ENABLE_ALL
    bool without_cpu_arena = false;               // DisableCpuMemArena
    int intra_op_threads = 0;                     // above 0: that many; 0: the cores this process may use
    bool gpu = false;                             // append the GPU provider on device `gpu_index`
    int gpu_index = 0;
};

// A model file opened as a session, with the options it was made with. The session is declared after
// its options, so it is released first.
class ModelSession {
public:
    bool open(const OrtEnvironment& environment, const std::string& model_path, const SessionRecipe& recipe,
              std::string& error_text);
    OrtSession* get() const { return session_.get(); }

private:
    OrtSessionOptionsHandle options_;
    OrtSessionHandle session_;
};

// Wraps a caller-owned buffer as a CPU tensor without copying; the buffer must outlive the tensor.
bool wrap_cpu_tensor(void* data, size_t bytes, const int64_t* shape, size_t rank, ONNXTensorElementDataType type,
                     OrtValueHandle& tensor, const char* memory_context, const char* tensor_context,
                     std::string& error_text);

// What an output holds, read before any value is.
struct OutputTensor {
    bool is_float = false;
    size_t count = 0;             // elements
    const float* data = nullptr;  // set when is_float
};

// Reads an output's element type and count (errors under `shape_context`), then its data when it is a
// float tensor (errors under `data_context`).
bool read_output(OrtValue* value, const char* shape_context, const char* data_context, OutputTensor& output,
                 std::string& error_text);

}  // namespace kestrivo
