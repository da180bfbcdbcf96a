#pragma once
// The part of the ONNX Runtime C ABI this program calls, declared here because we load the runtime at
// run time and carry no copy of its header. Every function is reached through the OrtApi table by slot
// index. Only members of API version 1 are used, so that whatever version the loader settles on, no slot
// beyond the table it was given is ever read.
#include <cstddef>
#include <cstdint>

#include "platform/native_path.h"

namespace kestrivo {

// Passing a version the library lacks to GetApi yields null. A table for an older version serves
// this header equally, because the highest slot in the list is 100, within version 1.
#define ORT_API_VERSION 28

// Incomplete types: the program holds only pointers to them, so it does not depend on their layout
// in the library.
struct OrtApi;  // an array of function pointers, reached only through OrtFunctions below
struct OrtEnv;
struct OrtStatus;
struct OrtMemoryInfo;
struct OrtSession;
struct OrtValue;
struct OrtRunOptions;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtSessionOptions;

// Not opaque: names handed out by the library are freed through it. Only the original members are
// declared; later versions append to the end.
struct OrtAllocator {
    // The library fills in this struct, so the order and types of the members must stay as they
    // are: on a 64-bit build Alloc sits at offset 8, after the version and its padding.
    uint32_t version;
    void* (*Alloc)(OrtAllocator* self, size_t size);
    void (*Free)(OrtAllocator* self, void* p);
    const OrtMemoryInfo* (*Info)(const OrtAllocator* self);
};

struct OrtApiBase {
    const OrtApi* (*GetApi)(uint32_t version);  // null when the version is not offered
    const char* (*GetVersionString)();
};

using OrtGetApiBaseFn = const OrtApiBase* (*)();

// Success is normally a null OrtStatus, so these codes are read from a non-null status through
// GetErrorCode.
enum OrtErrorCode {
    ORT_OK = 0,
    ORT_FAIL = 1,
    ORT_INVALID_ARGUMENT = 2,
    ORT_NO_SUCHFILE = 3,
    ORT_NO_MODEL = 4,
    ORT_ENGINE_ERROR = 5,
    ORT_RUNTIME_EXCEPTION = 6,
    ORT_INVALID_PROTOBUF = 7,
    ORT_MODEL_LOADED = 8,
    ORT_NOT_IMPLEMENTED = 9,
    ORT_INVALID_GRAPH = 10,
    ORT_EP_FAIL = 11,
};

// Ordered by severity: the level given when the environment is created is a minimum, so WARNING
// (2) lets 2, 3 and 4 through.
enum OrtLoggingLevel {
    ORT_LOGGING_LEVEL_VERBOSE = 0,
    ORT_LOGGING_LEVEL_INFO = 1,
    ORT_LOGGING_LEVEL_WARNING = 2,
    ORT_LOGGING_LEVEL_ERROR = 3,
    ORT_LOGGING_LEVEL_FATAL = 4,
};

// The numbers are the library's, with gaps for types not declared here. GetTensorElementType can
// still report one of those, such as 2, so test for the wanted type and do not assume one of
// these.
enum ONNXTensorElementDataType {
    ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED = 0,
    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8 = 3,
    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 = 7,
};

enum OrtAllocatorType { OrtInvalidAllocator = -1, OrtDeviceAllocator = 0, OrtArenaAllocator = 1 };
enum OrtMemType { OrtMemTypeCPUInput = -2, OrtMemTypeCPUOutput = -1, OrtMemTypeDefault = 0 };
enum GraphOptimizationLevel {
    ORT_DISABLE_ALL = 0,
    ORT_ENABLE_BASIC = 1,
    ORT_ENABLE_EXTENDED = 2,
    // The value crosses the interface as a plain number, so the jump from 2 to 99 must be kept.
    ORT_ENABLE_ALL = 99,
};
enum ExecutionMode { ORT_SEQUENTIAL = 0, ORT_PARALLEL = 1 };

// The runtime's logging callback: where it came from, then the message.
using OrtLoggingFunction = void (*)(void* param, OrtLoggingLevel severity, const char* category, const char* logid,
                                    const char* code_location, const char* message);

// The exported GPU provider append function (not a table member): options and the device or adapter index.
using OrtAppendGpuFn = OrtStatus* (*)(OrtSessionOptions* options, int device_id);

// slot, member, return type, parameters (one column per field)
// clang-format off
#define KESTRIVO_ORT_MEMBERS(X)                                                                         \
    X(0, CreateStatus, OrtStatus*, OrtErrorCode code, const char* msg)                                 \
    X(1, GetErrorCode, OrtErrorCode, const OrtStatus* status)                                          \
    X(2, GetErrorMessage, const char*, const OrtStatus* status)                                        \
    X(3, CreateEnv, OrtStatus*, OrtLoggingLevel level, const char* logid, OrtEnv** out)                \
    X(4, CreateEnvWithCustomLogger, OrtStatus*, OrtLoggingFunction logging_function, void* logger_param, \
      OrtLoggingLevel level, const char* logid, OrtEnv** out)                                          \
    X(6, DisableTelemetryEvents, OrtStatus*, const OrtEnv* env)                                        \
    X(7, CreateSession, OrtStatus*, const OrtEnv* env, const PathChar* model_path,                         \
      const OrtSessionOptions* options, OrtSession** out)                                              \
    X(9, Run, OrtStatus*, OrtSession* session, const OrtRunOptions* run_options,                       \
      const char* const* input_names, const OrtValue* const* inputs, size_t input_len,                 \
      const char* const* output_names, size_t output_names_len, OrtValue** outputs)                    \
    X(10, CreateSessionOptions, OrtStatus*, OrtSessionOptions** options)                               \
    X(13, SetSessionExecutionMode, OrtStatus*, OrtSessionOptions* options, ExecutionMode mode)         \
    X(17, DisableMemPattern, OrtStatus*, OrtSessionOptions* options)                                   \
    X(19, DisableCpuMemArena, OrtStatus*, OrtSessionOptions* options)                                  \
    X(23, SetSessionGraphOptimizationLevel, OrtStatus*, OrtSessionOptions* options,                    \
      GraphOptimizationLevel level)                                                                    \
    X(24, SetIntraOpNumThreads, OrtStatus*, OrtSessionOptions* options, int threads)                   \
    X(30, SessionGetInputCount, OrtStatus*, const OrtSession* session, size_t* out)                    \
    X(31, SessionGetOutputCount, OrtStatus*, const OrtSession* session, size_t* out)                   \
    X(33, SessionGetInputTypeInfo, OrtStatus*, const OrtSession* session, size_t index,                \
      OrtTypeInfo** type_info)                                                                         \
    X(34, SessionGetOutputTypeInfo, OrtStatus*, const OrtSession* session, size_t index,               \
      OrtTypeInfo** type_info)                                                                         \
    X(36, SessionGetInputName, OrtStatus*, const OrtSession* session, size_t index,                    \
      OrtAllocator* allocator, char** value)                                                           \
    X(37, SessionGetOutputName, OrtStatus*, const OrtSession* session, size_t index,                   \
      OrtAllocator* allocator, char** value)                                                           \
    X(49, CreateTensorWithDataAsOrtValue, OrtStatus*, const OrtMemoryInfo* info, void* data,           \
      size_t data_bytes, const int64_t* shape, size_t shape_len, ONNXTensorElementDataType type,       \
      OrtValue** out)                                                                                  \
    X(50, IsTensor, OrtStatus*, const OrtValue* value, int* out)                                       \
    X(51, GetTensorMutableData, OrtStatus*, OrtValue* value, void** out)                               \
    X(55, CastTypeInfoToTensorInfo, OrtStatus*, const OrtTypeInfo* type_info,                          \
      const OrtTensorTypeAndShapeInfo** out)                                                           \
    X(60, GetTensorElementType, OrtStatus*, const OrtTensorTypeAndShapeInfo* info,                     \
      ONNXTensorElementDataType* out)                                                                  \
    X(61, GetDimensionsCount, OrtStatus*, const OrtTensorTypeAndShapeInfo* info, size_t* out)          \
    X(62, GetDimensions, OrtStatus*, const OrtTensorTypeAndShapeInfo* info, int64_t* dims,             \
      size_t dims_len)                                                                                 \
    X(64, GetTensorShapeElementCount, OrtStatus*, const OrtTensorTypeAndShapeInfo* info, size_t* out)  \
    X(65, GetTensorTypeAndShape, OrtStatus*, const OrtValue* value, OrtTensorTypeAndShapeInfo** out)   \
    X(69, CreateCpuMemoryInfo, OrtStatus*, OrtAllocatorType type, OrtMemType mem_type,                 \
      OrtMemoryInfo** out)                                                                             \
    X(76, AllocatorFree, OrtStatus*, OrtAllocator* allocator, void* p)                                 \
    X(78, GetAllocatorWithDefaultOptions, OrtStatus*, OrtAllocator** out)                              \
    X(92, ReleaseEnv, void, OrtEnv* env)                                                               \
    X(93, ReleaseStatus, void, OrtStatus* status)                                                      \
    X(94, ReleaseMemoryInfo, void, OrtMemoryInfo* info)                                                \
    X(95, ReleaseSession, void, OrtSession* session)                                                   \
    X(96, ReleaseValue, void, OrtValue* value)                                                         \
    X(98, ReleaseTypeInfo, void, OrtTypeInfo* type_info)                                               \
    X(99, ReleaseTensorTypeAndShapeInfo, void, OrtTensorTypeAndShapeInfo* info)                        \
    X(100, ReleaseSessionOptions, void, OrtSessionOptions* options)
// clang-format on

// The last slot of the API version 1 table.
inline constexpr size_t ort_api_v1_last_slot = 101;

// Each entry becomes name = slot, so Run turns into Run = 9. Numbers missing from the list, such
// as 5 and 8, must not be closed up, since a slot is a position in the library's table.
enum class OrtSlot : size_t {
#define KESTRIVO_ORT_SLOT(slot, name, ...) name = slot,
    KESTRIVO_ORT_MEMBERS(KESTRIVO_ORT_SLOT)
#undef KESTRIVO_ORT_SLOT
};

// Turns a slot beyond 101 into a build error that names the member: 102 fails, 100 passes. Only
// the range is tested, so a new entry's slot and signature must be taken from the library's own
// declaration.
#define KESTRIVO_ORT_SLOT_CHECK(slot, name, ...) \
    static_assert(slot <= ort_api_v1_last_slot, #name " is not a member of API version 1");
KESTRIVO_ORT_MEMBERS(KESTRIVO_ORT_SLOT_CHECK)
#undef KESTRIVO_ORT_SLOT_CHECK

// The table members we call, typed, copied out of the library's table by bind_ort_functions.
struct OrtFunctions {
// The entry for GetErrorCode becomes OrtErrorCode (*GetErrorCode)(const OrtStatus* status) =
// nullptr; the parameters travel in __VA_ARGS__ because their number varies.
#define KESTRIVO_ORT_FIELD(slot, name, ret, ...) ret (*name)(__VA_ARGS__) = nullptr;
    // The fields are null until bind_ort_functions has filled them, so a default-made OrtFunctions
    // must not be called through.
    KESTRIVO_ORT_MEMBERS(KESTRIVO_ORT_FIELD)
#undef KESTRIVO_ORT_FIELD
};

// api must not be null, and GetApi can return null, so the caller has to check first. The pointers
// copied here lead into the loaded library and hold only while it stays loaded.
inline OrtFunctions bind_ort_functions(const OrtApi* api) {
    // The table is a struct made up of function pointers alone, so it can be read as an array
    // whose index is the slot.
    const auto table = reinterpret_cast<void* const*>(api);
    OrtFunctions f;
// Run is read from table[9]; decltype takes the type from the field, so the cast follows the list
// when a signature changes. Slots not in the list are not touched.
#define KESTRIVO_ORT_BIND(slot, name, ...) f.name = reinterpret_cast<decltype(f.name)>(table[slot]);
    KESTRIVO_ORT_MEMBERS(KESTRIVO_ORT_BIND)
#undef KESTRIVO_ORT_BIND
    return f;
}

}  // namespace kestrivo
