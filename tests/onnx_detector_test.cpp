#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/detector.h"
#include "runtime/label_softmax.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

// Follows the specific "[model]" error line of a refused set-up, and is compared word for word.
const char* const kRefusal =
    "[model] Cannot classify without a model. Fix the model/runtime, pass --model <file.onnx>, or use "
    "--preproc for front-end only.\n";

// Outcome of one opening: ok tells whether a detector came back, error is the text handed to the
// caller, and printed is what went to stderr. Keeping the last two apart lets tests check that
// they agree.
struct Opened {
    bool ok;
    std::string error;
    std::string printed;
};

// The detector goes to the caller through model, which is null after a refusal. Note the argument
// order: gpu comes before cpu here but after it in open_test_detector, and int and bool convert
// silently, so swapped arguments would still compile.
Opened open_cpu(const std::string& model_path, std::unique_ptr<Detector>& model, const std::string& sidecar = "",
                int gpu = 0, bool cpu = true) {
    Opened r;
    testing::internal::CaptureStderr();
    model = open_test_detector(model_path, sidecar, cpu, gpu, r.error);
    r.ok = model != nullptr;
    r.printed = testing::internal::GetCapturedStderr();
    return r;
}

// On failure this records a non-fatal error and returns p, normally still -1, which no probability
// can equal.
float score(const std::unique_ptr<Detector>& model, std::vector<float> samples) {
    float p = -1;
    std::string error;
    EXPECT_TRUE(model->score_window(samples.data(), samples.size(), p, error)) << error;
    return p;
}

// The counterpart of score: scoring has to fail, and the text it leaves is returned for
// comparison.
std::string score_error(const std::unique_ptr<Detector>& model, std::vector<float> samples) {
    float p = -1;
    std::string error;
    EXPECT_FALSE(model->score_window(samples.data(), samples.size(), p, error));
    return error;
}

}  // namespace

TEST(OnnxDetector, StaticModelsTakeTheirWindowAndLabelCountFromTheModel) {
    const struct {
        const char* file;
        int64_t window;
        int32_t labels;
    } cases[] = {
        {"static64000.onnx", 64000, 2},
        {"static48000.onnx", 48000, 2},
        {"pass3.onnx", 8, 3},
        {"symbolic_out.onnx", 8, 2},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Detector> model;
        const std::string path = model_fixture(c.file);
        // Adapter 3 is passed although the run is on the CPU, to show that the number is reported
        // as given.
        const Opened r = open_cpu(path, model, "", 3);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(model->wiring().is_dynamic);
        EXPECT_EQ(model->wiring().window_samples, c.window);
        EXPECT_EQ(model->wiring().num_labels, c.labels);
        EXPECT_EQ(model->wiring().input_name, "x");
        EXPECT_EQ(model->wiring().output_name, "y");
        // The 64000-sample model is the one case here with a sidecar beside it; the others must
        // say that none was read.
        const std::string sidecar = c.window == 64000 ? "sidecar " + model_fixture("static64000.json")
                                                      : std::string("no sidecar read, defaults apply");
        EXPECT_EQ(r.printed, "[model] " + path + "  (CPU, adapter 3, window " + std::to_string(c.window) + ", " +
                                 std::to_string(c.labels) + " labels; " + sidecar + ")\n");
    }
}

TEST(OnnxDetector, DynamicModelIsWiredFromItsOwnSidecar) {
    std::unique_ptr<Detector> model;
    const std::string path = model_fixture("dynamic.onnx");
    const Opened r = open_cpu(path, model);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(model->wiring().is_dynamic);
    // window_samples is not derived from window_seconds: at the 16 samples per millisecond seen in
    // the refusals below, 2 s would be 32000 samples.
    EXPECT_EQ(model->wiring().window_samples, 64000);
    EXPECT_EQ(model->wiring().window_seconds, 2.0);
    EXPECT_EQ(r.printed, "[model] " + path +
                             "  (CPU, adapter 0, NATIVE-LENGTH dynamic: win 2 s, tail >= 0.50 s, floor 400, "
                             "fake=idx 1, eps 1e-07, 2 labels; sidecar " +
                             model_fixture("dynamic.json") + ")\n");
}

TEST(OnnxDetector, SetUpRefusalsPrintTheTwoModelLines) {
    TempDir dir;
    const std::string lone_dynamic = copy_into(dir, model_fixture("dynamic.onnx"), "lone.onnx");
    const struct {
        std::string model;
        std::string sidecar;
        std::string error;
    } cases[] = {
        {model_fixture("scalar_in.onnx"), "", "model input has no dimensions (not an audio tensor)"},
        {model_fixture("one_label.onnx"), "", "label indices out of range for the model's output width"},
        {model_fixture("pass2.onnx"), write_file(dir, "neg.json", R"({"label_index_real": -1})"),
         "label indices out of range for the model's output width"},
        {model_fixture("pass2.onnx"), "/nonexistent/wiring.json",
         "cannot read the sidecar /nonexistent/wiring.json (No such file or directory); a sidecar named with "
         "--sidecar must be readable"},
        {model_fixture("pass2.onnx"), dir.path(),
         "cannot read the sidecar " + dir.path() +
             " (not a regular file (directory)); a sidecar named with --sidecar must be "
             "readable"},
        {model_fixture("one_sample.onnx"), "",
         "model input window of 1 sample is too short to plan windows (need at least 2 samples)"},
        {lone_dynamic, "",
         "dynamic-input model requires its OWN sidecar (" + dir.file("lone.json") +
             "); refusing to fall back to the static default (" + std::string(KESTRIVO_BUILD_DIR) +
             "/mirelund_preproc.json) - inheriting its eps/polarity/windowing would silently corrupt verdicts."},
        // Sidecar values that would make every window fail, for static and dynamic models alike.
        {model_fixture("pass2.onnx"), write_file(dir, "inf.json", R"({"norm_eps": 1e39})"),
         "sidecar norm_eps inf is unusable (need a finite value > 0 within float range) - every window would "
         "normalise to zeros or NaN (" +
             dir.file("inf.json") + ")"},
        {lone_dynamic, write_file(dir, "zero.json", R"({"norm_eps": 0.0, "label_index_real": 0, "label_index_fake": 1,
             "window_seconds": 2.0, "min_segment_seconds": 0.5, "min_input_samples": 400})"),
         "dynamic-input sidecar values out of range (need norm_eps > 0, window_seconds > 0, min_segment_seconds "
         ">= 0, min_input_samples >= 1)"},
        {lone_dynamic, write_file(dir, "huge.json", R"({"norm_eps": 1e39, "label_index_real": 0, "label_index_fake": 1,
             "window_seconds": 2.0, "min_segment_seconds": 0.5, "min_input_samples": 400})"),
         "sidecar norm_eps inf is unusable (need a finite value > 0 within float range) - every window would "
         "normalise to zeros or NaN (" +
             dir.file("huge.json") + ")"},
        {lone_dynamic, write_file(dir, "short.json", R"({"norm_eps": 1e-7, "label_index_real": 0, "label_index_fake": 1,
             "window_seconds": 0.001, "min_segment_seconds": 0.0, "min_input_samples": 400})"),
         "dynamic-input sidecar window_seconds 0.001 gives 16-sample segments, fewer than min_input_samples 400 - "
         "every segment would be too short for the model (" +
             dir.file("short.json") + ")"},
        {lone_dynamic, dir.file("absent.json"),
         "dynamic-input model requires a sidecar pinning its wiring (norm_eps, label_index_real/fake, "
         "window_seconds, min_segment_seconds, min_input_samples). Expected " +
             dir.file("absent.json") +
             " - pass --sidecar or place it beside the model. Refusing to guess polarity/eps/windowing."},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Detector> model;
        const Opened r = open_cpu(c.model, model, c.sidecar);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.printed, "[model] " + c.error + "\n" + kRefusal);
    }

    std::unique_ptr<Detector> missing;
    const Opened r = open_cpu(dir.file("nothing.onnx"), missing);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("CreateSession: ")) << r.error;
}

TEST(OnnxDetector, OneLabelModelRunsWhenItsSidecarPinsBothIndicesToZero) {
    TempDir dir;
    std::unique_ptr<Detector> model;
    const Opened r = open_cpu(model_fixture("one_label.onnx"), model,
                              write_file(dir, "one.json", R"({"label_index_real": 0, "label_index_fake": 0})"));
    ASSERT_TRUE(r.ok) << r.error;
    // The softmax of a single value is e^0 / e^0 = 1 whatever the sample is, so the score is
    // exactly 1.
    EXPECT_EQ(score(model, {5, 0, 0, 0, 0, 0, 0, 0}), 1.0f);
}

// Passes only where the CUDA provider cannot be added, which the test takes for granted about its
// machine. It also shows that there is no silent fall back to the CPU.
TEST(OnnxDetector, WithoutCpuTheCudaProviderIsAskedForAndRefusedHere) {
    std::unique_ptr<Detector> model;
    const Opened r = open_cpu(model_fixture("static64000.onnx"), model, "", 0, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("AppendExecutionProvider_CUDA: ")) << r.error;
    EXPECT_TRUE(r.printed.ends_with("[model] " + r.error + "\n" + kRefusal)) << r.printed;
}

TEST(OnnxDetector, ScoresAreTheSoftmaxOfTheFakeLabel) {
    TempDir dir;
    std::unique_ptr<Detector> two, three;
    ASSERT_TRUE(open_cpu(model_fixture("pass2.onnx"), two).ok);
    ASSERT_TRUE(
        open_cpu(model_fixture("pass3.onnx"), three, write_file(dir, "3.json", R"({"label_index_fake": 2})")).ok);
    // The first two samples are the logits of this model; the nines after them must not count.
    EXPECT_FLOAT_EQ(score(two, {0, 0, 9, 9, 9, 9, 9, 9}), 0.5f);
    // The logits 0 and ln 3 give weights 1 and 3, so the fake label gets 3 / 4.
    EXPECT_FLOAT_EQ(score(two, {0, std::log(3.0f), 0, 0, 0, 0, 0, 0}), 0.75f);
    // e^1000 is beyond the range of double, whose exponent limit is about 709. Taking the largest
    // logit off first leaves e^0 and e^-1000, which gives 0 instead of NaN.
    EXPECT_FLOAT_EQ(score(two, {1000, 0, 0, 0, 0, 0, 0, 0}), 0.0f);  // no overflow in exp
    EXPECT_FLOAT_EQ(score(three, {2, 2, 2, 0, 0, 0, 0, 0}), 1.0f / 3);
    const double e = std::exp(1.0), sum = 1 + e + e * e;
    EXPECT_FLOAT_EQ(score(three, {0, 1, 2, 0, 0, 0, 0, 0}), static_cast<float>(e * e / sum));

    std::unique_ptr<Detector> by_mean;
    ASSERT_TRUE(open_cpu(model_fixture("static64000.onnx"), by_mean).ok);
    // This model's logit difference is 4 times the mean absolute sample minus 2. For 0.5 that is 0
    // and a score of 0.5; for -1 the sign drops out and it is 2, a score of about 0.881.
    EXPECT_FLOAT_EQ(score(by_mean, std::vector<float>(64000, 0.5f)), 0.5f);
    EXPECT_FLOAT_EQ(score(by_mean, std::vector<float>(64000, -1.0f)), static_cast<float>(1 / (1 + std::exp(-2.0))));
}

TEST(OnnxDetector, ScoringFailuresReturnTheirText) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::unique_ptr<Detector> two, shorter, int8, broken;
    // All four models open without complaint, so the faults below can only be noticed while
    // scoring.
    ASSERT_TRUE(open_cpu(model_fixture("pass2.onnx"), two).ok);
    ASSERT_TRUE(open_cpu(model_fixture("short_out.onnx"), shorter).ok);
    ASSERT_TRUE(open_cpu(model_fixture("int8_out.onnx"), int8).ok);
    ASSERT_TRUE(open_cpu(model_fixture("fails_at_run.onnx"), broken).ok);
    EXPECT_EQ(score_error(two, {0, nan, 0, 0, 0, 0, 0, 0}), "detector returned a non-finite score");
    // Two infinite logits have no defined ratio, since inf - inf is NaN, so this is reported as an
    // error and not as a score.
    EXPECT_EQ(score_error(two, {inf, inf, 0, 0, 0, 0, 0, 0}), "detector returned a non-finite score");
    EXPECT_EQ(score_error(shorter, std::vector<float>(8, 0.0f)),
              "detector output holds 1 value(s), fewer than its 2 labels");
    EXPECT_EQ(score_error(int8, std::vector<float>(8, 0.0f)), "detector output is not a float tensor");
    EXPECT_TRUE(score_error(broken, std::vector<float>(8, 0.0f)).starts_with("Run: "));
    EXPECT_TRUE(score_error(two, std::vector<float>(7, 0.0f)).starts_with("Run: "));  // wrong length
}

TEST(LabelSoftmax, EqualValuesShareTheProbability) {
    const float four[] = {1.5f, 1.5f, 1.5f, 1.5f};
    EXPECT_DOUBLE_EQ(label_softmax(four, 4, 3), 0.25);
    const float one[] = {-40.0f};
    // A lone label takes the whole probability however low its value is.
    EXPECT_DOUBLE_EQ(label_softmax(one, 1, 0), 1.0);
}

// A model with a free batch axis takes many windows per run; each scores as it does alone.
TEST(OnnxDetector, ABatchOfWindowsScoresAsEachWindowAlone) {
    std::unique_ptr<Detector> batched, fixed;
    ASSERT_TRUE(open_cpu(model_fixture("batch64000.onnx"), batched).ok);
    ASSERT_TRUE(open_cpu(model_fixture("static64000.onnx"), fixed).ok);
    EXPECT_TRUE(batched->wiring().batch_axis_free);
    EXPECT_FALSE(fixed->wiring().batch_axis_free);
    const size_t count = 5, length = 64000;
    std::vector<float> windows(count * length);
    // Integer division gives each window its own loudness: amplitude 0.05 for the first up to 0.25
    // for the fifth. Their scores run from about 0.13 to 0.20, so windows returned in the wrong
    // order would exceed the 1e-5 tolerance.
    for (size_t i = 0; i < windows.size(); ++i)
        windows[i] = static_cast<float>((i / length + 1) * 0.05 * std::sin(0.01 * static_cast<double>(i)));
    // score_windows must also take five windows for the model whose batch axis is fixed, with the
    // same results.
    for (const auto* model : {&batched, &fixed}) {
        std::vector<float> together(count, -1.0f);
        std::string error;
        ASSERT_TRUE((*model)->score_windows(windows.data(), count, length, together.data(), error)) << error;
        for (size_t k = 0; k < count; ++k) {
            const float alone = score(*model, std::vector<float>(windows.begin() + static_cast<std::ptrdiff_t>(k * length),
                                                                 windows.begin() + static_cast<std::ptrdiff_t>((k + 1) * length)));
            EXPECT_NEAR(together[k], alone, 1e-5) << k;
            // Recomputes the score from the samples, because the batch and the single run could
            // agree with each other and still both be wrong.
            double mean_abs = 0;
            for (size_t i = 0; i < length; ++i) mean_abs += std::fabs(windows[k * length + i]);
            EXPECT_NEAR(together[k], 1.0 / (1.0 + std::exp(-(4.0 * mean_abs / length - 2.0))), 1e-5) << k;
        }
    }
}
