// Proves every table member the program calls against the real runtime: each call does what its name
// says, so a wrong slot number or signature cannot pass.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/ort_handles.h"
#include "runtime/ort_ok.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

std::vector<int64_t> dims_of(const OrtTensorTypeAndShapeInfo* info) {
    size_t count = 0;
    EXPECT_EQ(ort().GetDimensionsCount(info, &count), nullptr);
    std::vector<int64_t> dims(count);
    EXPECT_EQ(ort().GetDimensions(info, dims.data(), count), nullptr);
    return dims;
}

std::vector<int64_t> type_dims(OrtTypeInfo* type_info, ONNXTensorElementDataType& type) {
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    EXPECT_EQ(ort().CastTypeInfoToTensorInfo(type_info, &tensor), nullptr);
    EXPECT_NE(tensor, nullptr);
    EXPECT_EQ(ort().GetTensorElementType(tensor, &type), nullptr);
    return dims_of(tensor);
}

}  // namespace

TEST(OrtSlots, StatusMadeByOneSlotReadsBackThroughTheOthers) {
    std::string error;
    ASSERT_TRUE(load_real_ort(error)) << error;
    OrtStatus* status = ort().CreateStatus(ORT_INVALID_ARGUMENT, "made here");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(ort().GetErrorCode(status), ORT_INVALID_ARGUMENT);
    EXPECT_STREQ(ort().GetErrorMessage(status), "made here");
    ort().ReleaseStatus(status);
    // The environment slots: create, switch telemetry off, release (the process's own stays open).
    OrtEnvHandle env;
    ASSERT_EQ(ort().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "slots", env.out()), nullptr);
    EXPECT_EQ(ort().DisableTelemetryEvents(env.get()), nullptr);
    env.reset();
    EXPECT_FALSE(env);
}

TEST(OrtSlots, SessionOptionsSessionInspectionTensorsAndRun) {
    std::string error;
    ASSERT_TRUE(load_real_ort(error)) << error;

    OrtSessionOptionsHandle options;
    ASSERT_EQ(ort().CreateSessionOptions(options.out()), nullptr);
    EXPECT_EQ(ort().DisableMemPattern(options.get()), nullptr);
    EXPECT_EQ(ort().DisableCpuMemArena(options.get()), nullptr);
    EXPECT_EQ(ort().SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL), nullptr);
    EXPECT_EQ(ort().SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL), nullptr);
    EXPECT_EQ(ort().SetIntraOpNumThreads(options.get(), 1), nullptr);

    OrtSessionHandle missing;
    OrtStatusHandle no_file(
        ort().CreateSession(test_environment().get(), "/nonexistent/model.onnx", options.get(), missing.out()));
    ASSERT_TRUE(no_file);
    EXPECT_EQ(ort().GetErrorCode(no_file.get()), ORT_NO_SUCHFILE);

    OrtSessionHandle session;
    ASSERT_EQ(ort().CreateSession(test_environment().get(), model_fixture("pass3.onnx").c_str(), options.get(),
                                  session.out()),
              nullptr);
    size_t inputs = 0, outputs = 0;
    EXPECT_EQ(ort().SessionGetInputCount(session.get(), &inputs), nullptr);
    EXPECT_EQ(ort().SessionGetOutputCount(session.get(), &outputs), nullptr);
    EXPECT_EQ(inputs, 1u);
    EXPECT_EQ(outputs, 1u);

    OrtAllocator* allocator = nullptr;
    ASSERT_EQ(ort().GetAllocatorWithDefaultOptions(&allocator), nullptr);
    char* name = nullptr;
    ASSERT_EQ(ort().SessionGetInputName(session.get(), 0, allocator, &name), nullptr);
    EXPECT_STREQ(name, "x");
    EXPECT_EQ(ort().AllocatorFree(allocator, name), nullptr);
    ASSERT_EQ(ort().SessionGetOutputName(session.get(), 0, allocator, &name), nullptr);
    EXPECT_STREQ(name, "y");
    EXPECT_EQ(ort().AllocatorFree(allocator, name), nullptr);

    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    OrtTypeInfoHandle input_type, output_type;
    ASSERT_EQ(ort().SessionGetInputTypeInfo(session.get(), 0, input_type.out()), nullptr);
    EXPECT_EQ(type_dims(input_type.get(), type), (std::vector<int64_t>{1, 8}));
    EXPECT_EQ(type, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    ASSERT_EQ(ort().SessionGetOutputTypeInfo(session.get(), 0, output_type.out()), nullptr);
    EXPECT_EQ(type_dims(output_type.get(), type), (std::vector<int64_t>{1, 3}));

    OrtMemoryInfoHandle memory;
    ASSERT_EQ(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, memory.out()), nullptr);
    float buffer[8] = {0.5f, -1.5f, 2.25f, 4, 5, 6, 7, 8};
    const int64_t shape[2] = {1, 8};
    OrtValueHandle input;
    ASSERT_EQ(ort().CreateTensorWithDataAsOrtValue(memory.get(), buffer, sizeof buffer, shape, 2,
                                                   ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, input.out()),
              nullptr);
    int is_tensor = 0;
    EXPECT_EQ(ort().IsTensor(input.get(), &is_tensor), nullptr);
    EXPECT_EQ(is_tensor, 1);
    void* data = nullptr;
    EXPECT_EQ(ort().GetTensorMutableData(input.get(), &data), nullptr);
    EXPECT_EQ(data, buffer);
    OrtTensorInfoHandle input_info;
    ASSERT_EQ(ort().GetTensorTypeAndShape(input.get(), input_info.out()), nullptr);
    size_t elements = 0;
    EXPECT_EQ(ort().GetTensorShapeElementCount(input_info.get(), &elements), nullptr);
    EXPECT_EQ(elements, 8u);
    EXPECT_EQ(dims_of(input_info.get()), (std::vector<int64_t>{1, 8}));

    const char* input_names[] = {"x"};
    const char* output_names[] = {"y"};
    const OrtValue* input_values[] = {input.get()};
    OrtValueHandle output;
    ASSERT_EQ(ort().Run(session.get(), nullptr, input_names, input_values, 1, output_names, 1, output.out()), nullptr);
    ASSERT_EQ(ort().GetTensorMutableData(output.get(), &data), nullptr);
    const float* y = static_cast<const float*>(data);
    EXPECT_EQ(y[0], 0.5f);
    EXPECT_EQ(y[1], -1.5f);
    EXPECT_EQ(y[2], 2.25f);

    // The speech gate feeds int64 tensors; a buffer too small for its shape is refused.
    int64_t rate = 16000;
    const int64_t one[1] = {1};
    OrtValueHandle int_value;
    ASSERT_EQ(ort().CreateTensorWithDataAsOrtValue(memory.get(), &rate, sizeof rate, one, 1,
                                                   ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, int_value.out()),
              nullptr);
    OrtTensorInfoHandle int_info;
    ASSERT_EQ(ort().GetTensorTypeAndShape(int_value.get(), int_info.out()), nullptr);
    EXPECT_EQ(ort().GetTensorElementType(int_info.get(), &type), nullptr);
    EXPECT_EQ(type, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    OrtValueHandle too_small;
    std::string text = "earlier";
    EXPECT_TRUE(!ort_ok(ort().CreateTensorWithDataAsOrtValue(memory.get(), buffer, 4, shape, 2,
                                                             ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, too_small.out()),
                        "CreateTensorWithDataAsOrtValue", text));
    EXPECT_EQ(text, "CreateTensorWithDataAsOrtValue: not enough space: expected 32, got 4");

    // A symbolic dimension reads back as -1.
    OrtSessionHandle symbolic;
    ASSERT_EQ(ort().CreateSession(test_environment().get(), model_fixture("symbolic_out.onnx").c_str(), options.get(),
                                  symbolic.out()),
              nullptr);
    OrtTypeInfoHandle symbolic_type;
    ASSERT_EQ(ort().SessionGetOutputTypeInfo(symbolic.get(), 0, symbolic_type.out()), nullptr);
    EXPECT_EQ(type_dims(symbolic_type.get(), type), (std::vector<int64_t>{1, -1}));
}
