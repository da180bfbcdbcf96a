#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

#include "pipeline/process_file.h"
#include "pipeline/scoring.h"
#include "runtime/sidecar.h"
#include "support/runtime_fixtures.h"
#include "support/status_printing.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

double sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }

std::unique_ptr<Detector> open_quietly(const std::string& model, const std::string& sidecar) {
    std::string error;
    testing::internal::CaptureStderr();
    std::unique_ptr<Detector> detector = open_test_detector(model, sidecar, true, 0, error);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(detector) << error;
    return detector;
}

// One model as the pipeline takes it.
DetectorSet one_model(const std::string& model, const std::string& sidecar) {
    DetectorSet set;
    set.add(open_quietly(model, sidecar), 1.0);
    return set;
}

// Segments of 16 samples (0.001 s; 0.008 s gives 128), tails of at least 8 kept, floor 4; no
// normalisation, so P = sigmoid(4|v| - 2) for a segment of constant value v.
std::string tiny_dynamic_sidecar(const TempDir& dir, int floor = 4, const char* window_seconds = "0.001") {
    return write_file(dir, "tiny.json",
                      R"({"norm_eps": 1e-7, "label_index_real": 0, "label_index_fake": 1, "window_seconds": )" +
                          std::string(window_seconds) +
                          R"(, "min_segment_seconds": 0.0005, "do_normalize": false, "min_input_samples": )" +
                          std::to_string(floor) + "}");
}

}  // namespace

TEST(Scoring, StaticWindowsTakeTheMaximumOverThePlan) {
    TempDir dir;
    // Without normalisation the two-label model's logits are a window's first two samples.
    const std::unique_ptr<Detector> owned =
        open_quietly(model_fixture("pass2.onnx"), write_file(dir, "raw.json", R"({"do_normalize": false})"));
    const Detector& detector = *owned;
    std::vector<float> signal(20, 0.0f);  // windows start at 0, 4, 8 and 12
    signal[9] = 2.0f;
    signal[13] = 1.0f;
    double p = -1;
    std::string error;
    std::vector<float> per_window;
    ASSERT_TRUE(score_all_windows(signal, plan_windows(signal.size(), 8, 4), detector, p, per_window, error)) << error;
    EXPECT_DOUBLE_EQ(p, static_cast<float>(sigmoid(2.0)));
    ASSERT_EQ(per_window.size(), 4u);
    EXPECT_EQ(*std::max_element(per_window.begin(), per_window.end()), static_cast<float>(p));

    // A short clip is tiled: the window is 1, 3, 1, 3, ...
    per_window.clear();
    ASSERT_TRUE(score_all_windows({1.0f, 3.0f}, plan_windows(2, 8, 4), detector, p, per_window, error));
    EXPECT_DOUBLE_EQ(p, static_cast<float>(sigmoid(2.0)));
    EXPECT_EQ(per_window.size(), 1u);

    // The first failing window ends scoring with the detector's text.
    signal[5] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(score_all_windows(signal, plan_windows(signal.size(), 8, 4), detector, p, per_window, error));
    EXPECT_EQ(error, "detector returned a non-finite score");
}

TEST(Scoring, DynamicSegmentsAreEachScored) {
    TempDir dir;
    const std::unique_ptr<Detector> owned = open_quietly(model_fixture("dynamic.onnx"), tiny_dynamic_sidecar(dir));
    const Detector& detector = *owned;
    std::vector<float> signal;
    std::vector<double> expected;
    for (int k = 0; k < 40; ++k) {
        const float v = 0.025f * static_cast<float>(k % 23);  // the largest value sits in segment 22
        signal.insert(signal.end(), 16, v);
        expected.push_back(static_cast<float>(sigmoid(4.0 * v - 2.0)));
    }
    const std::vector<Segment> segments =
        plan_segments(signal.size(), seconds_to_samples_16k(detector.wiring().window_seconds),
                      seconds_to_samples_16k(detector.wiring().min_segment_seconds), 4);
    ASSERT_EQ(segments.size(), 40u);
    double p = -1;
    std::vector<float> seg;
    std::string error;
    ASSERT_TRUE(score_all_windows(signal, segments, detector, p, seg, error)) << error;
    ASSERT_EQ(seg.size(), 40u);
    for (size_t k = 0; k < seg.size(); ++k) EXPECT_NEAR(seg[k], expected[k], 1e-6) << k;
    EXPECT_NEAR(p, expected[22], 1e-6);
}

TEST(Scoring, PipelineEndsAtTheFloorAndDecidesAtTheThreshold) {
    TempDir dir;
    std::vector<float> samples(100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.2f * static_cast<float>(i));
    const std::string wav = dir.file("clip.wav");
    ASSERT_TRUE(test_support::write_sound_file(wav, samples, 16000, 1));
    AnalysisSettings options;

    // Segments of 128 samples: the 100-sample file is one segment, which the floor decides.
    const DetectorSet floor_above = one_model(model_fixture("dynamic.onnx"), tiny_dynamic_sidecar(dir, 101, "0.008"));
    FileResult r = process_file(AudioSource::from_path(wav), options, &floor_above, nullptr);
    EXPECT_TRUE(is_processed(r.status));
    EXPECT_EQ(r.status, Status::too_short);
    EXPECT_EQ(r.reason, "100 samples < 101 min (0.006 s; conv receptive field)");
    EXPECT_FALSE(is_scored(r.status));

    const DetectorSet floor_equal = one_model(model_fixture("dynamic.onnx"), tiny_dynamic_sidecar(dir, 100, "0.008"));
    r = process_file(AudioSource::from_path(wav), options, &floor_equal, nullptr);
    ASSERT_TRUE(is_scored(r.status)) << r.reason;
    EXPECT_TRUE(r.native_length);
    EXPECT_EQ(r.windows, 1u);

    // Segments of 16 with a floor of 16: six segments; the tail of 4 is below the floor.
    const DetectorSet floor_16 = one_model(model_fixture("dynamic.onnx"), tiny_dynamic_sidecar(dir, 16));
    r = process_file(AudioSource::from_path(wav), options, &floor_16, nullptr);
    ASSERT_TRUE(is_scored(r.status)) << r.reason;
    EXPECT_EQ(r.windows, 6u);
    // The timeline: each segment's span in seconds and its score; the largest is the file's.
    ASSERT_EQ(r.window_scores.size(), 6u);
    float largest = 0;
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_DOUBLE_EQ(r.window_scores[k].start_s, 16.0 * static_cast<double>(k) / 16000.0);
        EXPECT_DOUBLE_EQ(r.window_scores[k].end_s, 16.0 * static_cast<double>(k + 1) / 16000.0);
        largest = std::max(largest, r.window_scores[k].p_fake);
    }
    EXPECT_EQ(static_cast<double>(largest), r.p_fake);

    // A maximum exactly at the threshold is "AI"; just above it is "REAL".
    options.threshold = static_cast<float>(r.p_fake);
    EXPECT_EQ(process_file(AudioSource::from_path(wav), options, &floor_16, nullptr).status, Status::ai);
    options.threshold = std::nextafter(options.threshold, 1.0f);
    EXPECT_EQ(process_file(AudioSource::from_path(wav), options, &floor_16, nullptr).status, Status::real);

    const DetectorSet broken = one_model(model_fixture("fails_at_run.onnx"), "");
    testing::internal::CaptureStderr();  // the runtime logs the failing node itself
    r = process_file(AudioSource::from_path(wav), options, &broken, nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(is_processed(r.status));
    EXPECT_EQ(r.status, Status::error);
    EXPECT_TRUE(r.reason.starts_with("inference failed: Run: ")) << r.reason;
    EXPECT_FALSE(is_scored(r.status));
    EXPECT_EQ(r.p_fake, 0.0);
    EXPECT_EQ(r.windows, 24u);  // the framing figures stay
}
