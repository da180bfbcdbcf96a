// The bundled AASIST baseline against the scores its authors' own code gives on the same 16 kHz files
// (one 64600-sample window, tiled, up to that length; else windows every 32300 samples plus one ending
// at the last sample). Human recordings come from Debian's pocketsphinx-testdata package.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "pipeline/resampler.h"
#include "pipeline/windowing.h"
#include "runtime/detector.h"
#include "support/decode_file.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

struct Reference {
    const char* file;  // the name of the copy the batch test makes (a "_16k.wav" name would be skipped)
    size_t samples;
    std::vector<double> p_fake;  // per window
};

const std::string pocketsphinx = "/usr/share/pocketsphinx/test/data/";
const std::string librivox = pocketsphinx + "librivox/sense_and_sensibility_01_austen_64kb-";

const std::vector<std::pair<std::string, Reference>>& references() {
    static const std::vector<std::pair<std::string, Reference>> table = {
        {pocketsphinx + "cards/001.wav", {"001.wav", 17526, {0.998885}}},
        {pocketsphinx + "cards/002.wav", {"002.wav", 31364, {0.976744}}},
        {pocketsphinx + "cards/003.wav", {"003.wav", 24611, {0.999587}}},
        {pocketsphinx + "cards/004.wav", {"004.wav", 24864, {0.000144}}},
        {pocketsphinx + "cards/005.wav", {"005.wav", 56040, {0.203019}}},
        {librivox + "0870.wav", {"0870.wav", 113600, {0.010483, 0.374648, 0.270007}}},
        {librivox + "0880.wav", {"0880.wav", 47840, {0.000786}}},
        {librivox + "0890.wav", {"0890.wav", 84800, {0.002978, 0.399859}}},
        {librivox + "0920.wav", {"0920.wav", 96800, {0.001210, 0.624870}}},
        {librivox + "0930.wav", {"0930.wav", 52640, {0.017183}}},
        {std::string(KESTRIVO_FIXTURES) + "/speech/short_16000hz.wav", {"short_16000hz.wav", 28816, {1.000000}}},
        {std::string(KESTRIVO_FIXTURES) + "/speech_16k.wav", {"speech.wav", 21995, {1.000000}}},
    };
    return table;
}

double file_score(const Reference& r) {
    double max = 0;
    for (double p : r.p_fake) max = std::max(max, p);
    return max;
}

const std::string bundled_model = std::string(KESTRIVO_BUILD_DIR) + "/detector.onnx";

}  // namespace

// Every window, scored in this process through the model set-up the program uses, with the sidecar
// found beside the default model.
TEST(BundledDetector, EveryWindowMatchesTheAuthorsCode) {
    for (const auto& [path, ref] : references())
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path << " (set-up installs pocketsphinx-testdata)";
    std::string error;
    testing::internal::CaptureStderr();
    const std::unique_ptr<Detector> model = open_test_detector(bundled_model, "", true, 0, error);
    const std::string announced = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(model) << error;
    EXPECT_EQ(announced, "[model] " + bundled_model + "  (CPU, adapter 0, window 64600, 2 labels; sidecar " +
                             std::string(KESTRIVO_BUILD_DIR) + "/detector.json)\n");
    ASSERT_EQ(model->wiring().window_samples, 64600);
    ASSERT_EQ(model->wiring().label_index_fake, 0);
    ASSERT_FALSE(model->wiring().do_normalize);

    for (const auto& [path, ref] : references()) {
        SCOPED_TRACE(path);
        DecodedAudio audio;
        DecodeRefusal refusal{};
        std::string reason;
        ASSERT_TRUE(test_support::decode_file(path, 3600.0, audio, refusal, reason)) << reason;
        std::vector<float> signal;
        ASSERT_TRUE(resample_to_16k(audio.samples, audio.sample_rate, signal));
        ASSERT_EQ(signal.size(), ref.samples);
        const FramePlan plan = plan_windows(signal.size(), 64600, 32300);
        ASSERT_EQ(plan.starts.size(), ref.p_fake.size());
        for (size_t k = 0; k < plan.starts.size(); ++k) {
            std::vector<float> window = extract_window(signal, plan, k);
            float p = -1;
            ASSERT_TRUE(model->score_window(window.data(), window.size(), p, error)) << error;
            EXPECT_NEAR(p, ref.p_fake[k], 1e-4) << "window " << k;
        }
    }
}

// The whole program with its default detector: one batch over copies of the files, scores from the CSV.
TEST(BundledDetector, TheProgramsDefaultDetectorGivesTheReferenceScores) {
    TempDir dir;
    for (const auto& [path, ref] : references()) std::filesystem::copy_file(path, dir.file(ref.file));
    const ProgramRun run = test_support::run_program({dir.path(), "--cpu", "--no-vad", "--csv", dir.file("r.csv")});
    EXPECT_EQ(run.exit_code, 2) << run.err;  // several files are judged AI
    std::istringstream csv(test_support::slurp(dir.file("r.csv")));
    std::string line;
    std::getline(csv, line);
    size_t rows = 0;
    while (std::getline(csv, line)) {
        const size_t comma = line.find(','), second = line.find(',', comma + 1);
        const std::string name = line.substr(dir.path().size() + 1, comma - dir.path().size() - 1);
        const double score = std::atof(line.substr(comma + 1, second - comma - 1).c_str());
        for (const auto& [path, ref] : references()) {
            if (name != ref.file) continue;
            ++rows;
            EXPECT_NEAR(score, file_score(ref), 1e-4) << name;
            EXPECT_EQ(line.substr(second + 1, 2), file_score(ref) >= 0.5 ? "AI" : "RE") << name;
        }
    }
    EXPECT_EQ(rows, references().size());
}

// The details block shows the model's own framing and says that nothing was normalised.
TEST(BundledDetector, DetailsShowTheModelsWindowAndNoNormalisation) {
    const ProgramRun run = test_support::run_program({librivox + "0870.wav", "--cpu", "--no-vad", "--details"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("  framing   : 3 window(s) of 64600 samples (4.0375 s), hop 32300 (2.01875 s)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  norm w0   : off ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  verdict   : REAL   P(fake)=0.3746"), std::string::npos) << run.out;
}
