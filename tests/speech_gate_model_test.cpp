/*
 * Checks which ONNX models the speech gate accepts when it opens them, and the exact message for
 * each refusal. Every case opens a fixture through model.open with the shared test environment,
 * starting from a fresh model and an empty error text. Accepted models must also report the rank
 * of their "sr" input, which may be a scalar or a vector. Refusals cover input names, type and
 * shape of "state", rank of "sr" and output names; a file that is no model fails earlier, at
 * session creation.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/speech_gate_model.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

std::string vad_fixture(const std::string& name) { return model_fixture("vad/" + name + ".onnx"); }

// Starts at the bracket that closes the list of found inputs, so each case supplies its own list,
// including the empty one of a model without inputs.
const std::string kContractTail =
    "). An old v4 silero_vad.onnx (separate h/c states) is not supported - fetch the current model from "
    "https://github.com/snakers4/silero-vad.";

}  // namespace

TEST(SpeechGateModel, OpensTheSileroModelAndReadsTheRankOfItsRate) {
    const struct {
        std::string path;
        int64_t sr_rank;
    } cases[] = {
        {std::string(KESTRIVO_BUILD_DIR) + "/silero_vad.onnx", 0},  // "sr" is a scalar
        {vad_fixture("sr_vector"), 1},                              // "sr" is [1], "state" is [2,B,128]
    };
    for (const auto& c : cases) {
        SpeechGateModel model;
        std::string error;
        ASSERT_TRUE(model.open(test_environment(), c.path, error)) << c.path << ": " << error;
        EXPECT_EQ(model.sr_rank(), c.sr_rank) << c.path;
    }
}

TEST(SpeechGateModel, RefusesEveryBreachOfTheStreamingContract) {
    // Each fixture breaks one part of the contract. The first dimension of "state" must be a fixed
    // 2: a free one is reported as -1 and refused just like 3, while the middle one is shown as *
    // because its size is not judged.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        // The older model with separate h/c states, its inputs named in the model's own order.
        {std::string(KESTRIVO_BUILD_DIR) + "/test-assets/silero_vad_legacy.onnx",
         "VAD model does not match the Silero v5/v6 contract (need inputs input/state/sr, found: input, sr, h, c" +
             kContractTail},
        {vad_fixture("missing_input"),
         "VAD model does not match the Silero v5/v6 contract (need inputs input/state/sr, found: input, sr, h, c" +
             kContractTail},
        {vad_fixture("no_inputs"),
         "VAD model does not match the Silero v5/v6 contract (need inputs input/state/sr, found: " + kContractTail},
        {vad_fixture("state_sequence"), "VAD 'state' input is not a tensor"},
        {vad_fixture("state_rank2"), "VAD 'state' is not rank-3 (Silero v5/v6 expects [2,1,128])"},
        {vad_fixture("state_3x1x128"), "VAD 'state' shape [3,*,128] != Silero v5/v6 [2,*,128]"},
        {vad_fixture("state_free_first"), "VAD 'state' shape [-1,*,128] != Silero v5/v6 [2,*,128]"},
        {vad_fixture("sr_rank2"), "VAD 'sr' input rank > 1 (not a Silero v5/v6 model)"},
        {vad_fixture("missing_output"),
         "VAD model outputs do not match Silero v5/v6 (need output/stateN, found: output, hn)"},
    };
    for (const auto& c : cases) {
        SpeechGateModel model;
        std::string error;
        EXPECT_FALSE(model.open(test_environment(), c.path, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

TEST(SpeechGateModel, ASessionThatCannotBeCreatedNamesTheStep) {
    TempDir dir;
    const std::string path = write_file(dir, "broken.onnx", "this is not an ONNX model");
    SpeechGateModel model;
    std::string error;
    EXPECT_FALSE(model.open(test_environment(), path, error));
    // Only the prefix is fixed; the rest of the message comes from the runtime.
    EXPECT_EQ(error.rfind("VAD CreateSession: ", 0), 0u) << error;
}
