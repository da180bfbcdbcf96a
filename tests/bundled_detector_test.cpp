// The bundled detectors against PyTorch on the same 16 kHz files. The default one (the spectral detector
// this project trained), the self-supervised detector set-up joins to its encoder beside it, and the
// earlier AASIST encoder with this project's back end (kept in the repository) are held to the reference
// tables their recipe wrote beside them; the AASIST baseline, installed beside the program as the
// alternative, to the scores its authors' own code gives. Windows: one window of the model's length, tiled, up to
// that length; else windows every half window plus one ending at the last sample. Human recordings come from Debian's pocketsphinx-testdata package.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <sstream>

#include "pipeline/resampler.h"
#include "pipeline/windowing.h"
#include "runtime/detector.h"
#include "support/decode_file.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

struct Reference {
    std::string path;
    size_t samples = 0;
    std::vector<double> p_fake;  // per window
};

struct BundledModel {
    std::string name;       // its file, without ".onnx"
    std::string directory;  // where it and its sidecar are
    bool normalised;    // the sidecar asks for per-window normalisation
    double threshold;   // the verdict's threshold when --threshold is not given
    std::vector<Reference> references;
    size_t window = 64600;  // the input's fixed length
    bool mean = false;      // the file's score is its windows' mean, not their maximum
};

const std::string pocketsphinx = "/usr/share/pocketsphinx/test/data/";
const std::string librivox = pocketsphinx + "librivox/sense_and_sensibility_01_austen_64kb-";

// Scores of the authors' AASIST code on these files.
std::vector<Reference> aasist_references() {
    return {
        {pocketsphinx + "cards/001.wav", 17526, {0.998885}},
        {pocketsphinx + "cards/002.wav", 31364, {0.976744}},
        {pocketsphinx + "cards/003.wav", 24611, {0.999587}},
        {pocketsphinx + "cards/004.wav", 24864, {0.000144}},
        {pocketsphinx + "cards/005.wav", 56040, {0.203019}},
        {librivox + "0870.wav", 113600, {0.010483, 0.374648, 0.270007}},
        {librivox + "0880.wav", 47840, {0.000786}},
        {librivox + "0890.wav", 84800, {0.002978, 0.399859}},
        {librivox + "0920.wav", 96800, {0.001210, 0.624870}},
        {librivox + "0930.wav", 52640, {0.017183}},
        {std::string(KESTRIVO_FIXTURES) + "/speech/short_16000hz.wav", 28816, {1.000000}},
        {std::string(KESTRIVO_FIXTURES) + "/speech_16k.wav", 21995, {1.000000}},
    };
}

// The recipe's reference table: file, 16 kHz samples, windows, framing, maximum, per-window scores
// separated by commas. Paths inside the repository are relative to it.
std::vector<Reference> table_references(const std::string& tsv) {
    std::vector<Reference> rows;
    std::ifstream in(tsv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Reference r;
        std::string samples, windows, framing, max, per_window;
        std::getline(fields, r.path, '\t');
        std::getline(fields, samples, '\t');
        std::getline(fields, windows, '\t');
        std::getline(fields, framing, '\t');
        std::getline(fields, max, '\t');
        std::getline(fields, per_window, '\t');
        if (r.path.front() != '/') r.path = std::string(KESTRIVO_SOURCE_DIR) + "/" + r.path;
        r.samples = std::stoul(samples);
        std::istringstream scores(per_window);
        for (std::string p; std::getline(scores, p, ',');) r.p_fake.push_back(std::stod(p));
        rows.push_back(r);
    }
    return rows;
}

std::string repository_file(const std::string& path) { return std::string(KESTRIVO_SOURCE_DIR) + "/" + path; }

// The self-supervised detector, beside the program where set-up could join it to its encoder.
std::optional<BundledModel> probe() {
    const std::string dir = "models/w2v2_probe_v1/";
    if (!std::filesystem::exists(std::string(KESTRIVO_BUILD_DIR) + "/w2v2_probe_v1.onnx")) return std::nullopt;
    BundledModel model{"w2v2_probe_v1", KESTRIVO_BUILD_DIR, true, 0, table_references(repository_file(dir + "reference.tsv")),
                       64000, true};
    const std::string sidecar = test_support::slurp(repository_file(dir + "w2v2_probe_v1.json"));
    model.threshold = std::atof(sidecar.c_str() + sidecar.find("\"threshold\": ") + 13);
    return model;
}

const std::vector<BundledModel>& bundled_models() {
    static const std::vector<BundledModel> models = [] {
        std::vector<BundledModel> list = {
        // The default is logpower_v1 scored by the mean over windows (its installed sidecar, default.json).
        {"detector", KESTRIVO_BUILD_DIR, true, 0.6895, table_references(repository_file("models/logpower_v1/reference.tsv")),
         64600, true},
        {"aasist_backend_v1", std::string(KESTRIVO_SOURCE_DIR) + "/models/aasist_backend_v1", true, 0.6709,
         table_references(std::string(KESTRIVO_SOURCE_DIR) + "/models/aasist_backend_v1/reference.tsv")},
        {"aasist", KESTRIVO_BUILD_DIR, false, 0.5, aasist_references()},
        };
        if (const auto model = probe()) list.push_back(*model);
        return list;
    }();
    return models;
}

double file_score(const BundledModel& model, const Reference& r) {
    double max = 0, sum = 0;
    for (double p : r.p_fake) {
        max = std::max(max, p);
        sum += p;
    }
    return model.mean ? sum / static_cast<double>(r.p_fake.size()) : max;
}

void PrintTo(const BundledModel& model, std::ostream* out) { *out << model.name; }

std::string beside_program(const std::string& file) { return std::string(KESTRIVO_BUILD_DIR) + "/" + file; }

std::string model_file(const BundledModel& model, const std::string& extension) {
    return model.directory + "/" + model.name + extension;
}

class BundledDetector : public testing::TestWithParam<BundledModel> {};

}  // namespace

// Every window, scored in this process through the model set-up the program uses, with the sidecar
// found beside the model.
TEST_P(BundledDetector, EveryWindowMatchesPyTorch) {
    const BundledModel& bundled = GetParam();
    ASSERT_GE(bundled.references.size(), 10u) << "the reference table was not read";
    for (const Reference& r : bundled.references)
        ASSERT_TRUE(std::filesystem::is_regular_file(r.path)) << r.path << " (set-up installs pocketsphinx-testdata)";
    const std::string model_path = model_file(bundled, ".onnx");
    std::string error;
    testing::internal::CaptureStderr();
    const std::unique_ptr<Detector> model = open_test_detector(model_path, "", true, 0, error);
    const std::string announced = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(model) << error;
    char threshold[64] = "";
    if (model->wiring().has_threshold)
        std::snprintf(threshold, sizeof threshold, "; the model's threshold %g", bundled.threshold);
    // A model beside the program is named by its name alone, one elsewhere by its path.
    const auto shown = [](const std::string& path) {
        return path.rfind(std::string(KESTRIVO_BUILD_DIR) + "/", 0) == 0 ? path.substr(path.rfind('/') + 1) : path;
    };
    EXPECT_EQ(announced, "[model] " + shown(model_path) + "  (CPU, adapter 0, window " + std::to_string(bundled.window) +
                             ", 2 labels; sidecar " + shown(model_file(bundled, ".json")) + threshold + ")\n");
    ASSERT_EQ(model->wiring().window_samples, static_cast<int64_t>(bundled.window));
    ASSERT_EQ(model->wiring().label_index_fake, 0);
    ASSERT_EQ(model->wiring().do_normalize, bundled.normalised);
    ASSERT_EQ(model->wiring().has_threshold, bundled.threshold != 0.5);

    for (const Reference& r : bundled.references) {
        SCOPED_TRACE(r.path);
        DecodedAudio audio;
        DecodeRefusal refusal{};
        std::string reason;
        ASSERT_TRUE(test_support::decode_file(r.path, 3600.0, audio, refusal, reason)) << reason;
        std::vector<float> signal;
        ASSERT_TRUE(resample_to_16k(audio.samples, audio.sample_rate, signal));
        ASSERT_EQ(signal.size(), r.samples);
        const FramePlan plan = plan_windows(signal.size(), bundled.window, bundled.window / 2);
        ASSERT_EQ(plan.starts.size(), r.p_fake.size());
        for (size_t k = 0; k < plan.starts.size(); ++k) {
            std::vector<float> window = extract_window(signal, plan, k);
            if (bundled.normalised) normalize_window(window, model->wiring().norm_eps);
            float p = -1;
            ASSERT_TRUE(model->score_window(window.data(), window.size(), p, error)) << error;
            EXPECT_NEAR(p, r.p_fake[k], 1e-4) << "window " << k;
        }
    }
}

// The whole program: one batch over copies of the files, scores and verdicts (at the model's own
// threshold) from the CSV. The default detector is the one used without --model.
TEST_P(BundledDetector, TheProgramGivesTheReferenceScores) {
    const BundledModel& bundled = GetParam();
    TempDir dir;
    for (const Reference& r : bundled.references)
        std::filesystem::copy_file(r.path, dir.file(std::filesystem::path(r.path).filename().string()));
    std::vector<std::string> args = {dir.path(), "--cpu", "--no-vad", "--csv", dir.file("r.csv")};
    if (bundled.name != "detector") args.insert(args.end(), {"--model", model_file(bundled, ".onnx")});
    const ProgramRun run = test_support::run_program(args);
    bool any_ai = false;
    for (const Reference& r : bundled.references) any_ai = any_ai || file_score(bundled, r) >= bundled.threshold;
    EXPECT_EQ(run.exit_code, any_ai ? 2 : 0) << run.err;
    std::istringstream csv(test_support::slurp(dir.file("r.csv")));
    std::string line;
    std::getline(csv, line);
    size_t rows = 0;
    while (std::getline(csv, line)) {
        const size_t comma = line.find(','), second = line.find(',', comma + 1);
        const std::string name = line.substr(dir.path().size() + 1, comma - dir.path().size() - 1);
        const double score = std::atof(line.substr(comma + 1, second - comma - 1).c_str());
        for (const Reference& r : bundled.references) {
            if (name != std::filesystem::path(r.path).filename().string()) continue;
            ++rows;
            EXPECT_NEAR(score, file_score(bundled, r), 1e-4) << name;
            EXPECT_EQ(line.substr(second + 1, 2), file_score(bundled, r) >= bundled.threshold ? "AI" : "RE") << name;
        }
    }
    EXPECT_EQ(rows, bundled.references.size());
}

INSTANTIATE_TEST_SUITE_P(Models, BundledDetector, testing::ValuesIn(bundled_models()),
                         [](const testing::TestParamInfo<BundledModel>& info) { return info.param.name; });

// The baseline's details block shows its own framing and says that nothing was normalised.
TEST(BundledBaseline, DetailsShowTheModelsWindowAndNoNormalisation) {
    const ProgramRun run = test_support::run_program(
        {librivox + "0870.wav", "--cpu", "--no-vad", "--details", "--model", beside_program("aasist.onnx")});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("  framing   : 3 window(s) of 64600 samples (4.0375 s), hop 32300 (2.01875 s)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  norm w0   : off ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  verdict   : REAL   P(fake)=0.3746"), std::string::npos) << run.out;
}

// A recording's length does not decide the verdict of the detectors that score a file by the mean over
// windows (the default and the self-supervised one): real speech called REAL stays REAL, at about the same
// score, when the same speech goes on for ten minutes. On the maximum, every further window is one more
// chance to cross the threshold: the default's reading below scores 0.44 alone and 0.84, AI, repeated.
TEST(BundledDetectors, RealSpeechRepeatedToTenMinutesStaysReal) {
    struct Case {
        const char* model;  // beside the program; empty: the default
        std::string file;
        double tolerance;
    };
    const Case cases[] = {
        {"", pocketsphinx + "librivox/sense_and_sensibility_01_austen_64kb-0930.wav", 0.1},
        {"w2v2_probe_v1.onnx", pocketsphinx + "cards/005.wav", 0.05},
    };
    TempDir dir;
    const std::string repeated = dir.file("ten_minutes.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(*c.model ? c.model : "the default") + " on " + c.file);
        if (*c.model && !std::filesystem::exists(beside_program(c.model))) continue;  // set-up could not join it
        ASSERT_EQ(std::system(("sox " + c.file + " " + repeated + " repeat 300 trim 0 600").c_str()), 0);
        double scores[2] = {};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> arguments = {i == 0 ? c.file : repeated, "--cpu", "--no-vad", "--csv",
                                                  dir.file("r.csv")};
            if (*c.model) arguments.insert(arguments.end(), {"--model", beside_program(c.model)});
            const ProgramRun run = test_support::run_program(arguments);
            EXPECT_EQ(run.exit_code, 0) << run.out << run.err;  // REAL
            const std::string csv = test_support::slurp(dir.file("r.csv"));
            const size_t row = csv.find('\n') + 1, comma = csv.find(',', row);
            scores[i] = std::atof(csv.c_str() + comma + 1);
        }
        EXPECT_NEAR(scores[1], scores[0], c.tolerance);
    }
}
