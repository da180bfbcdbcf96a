// What a model's sidecar and a set of models change in a run: the model's own threshold, the notice on
// sources it is unreliable at, calibration, and the fused score of several models.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "runtime/label_softmax.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;
using json = nlohmann::json;
using test_support::run_program;

namespace {

std::string speech_fixture(const std::string& name) { return std::string(KESTRIVO_FIXTURES) + "/speech/" + name; }

// The JSON Lines of a run, one object per line.
std::vector<json> json_lines(const std::string& path) {
    // Each line has to parse by itself: an empty or broken line makes json::parse throw, which
    // fails the calling test.
    std::vector<json> rows;
    std::istringstream text(test_support::slurp(path));
    for (std::string line; std::getline(text, line);) rows.push_back(json::parse(line));
    return rows;
}

// A static test model copied with a sidecar of its own beside it.
std::string model_with_sidecar(const TempDir& dir, const std::string& fixture, const std::string& name,
                               const std::string& sidecar) {
    // The sidecar shares the model's base name, so a run finds it without --sidecar; "own" gives
    // own.json and own.onnx.
    write_file(dir, name + ".json", sidecar);
    return copy_into(dir, model_fixture(fixture), name + ".onnx");
}

// This and log_odds are inverses of each other, which lets the tests move a score to log-odds,
// shift or average it there, and come back. log_odds is finite only for p strictly between 0 and
// 1.
double sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }
double log_odds(double p) { return std::log(p / (1.0 - p)); }

// One file through one model, no gate: its score at full precision.
double solo_score(const TempDir& dir, const std::string& model, const std::string& file, const std::string& jsonl) {
    // The score is read from the JSON Lines output because the console and the CSV round it, to
    // three and four decimals. Callers give each run its own jsonl name when they need to read the
    // file again later.
    const ProgramRun run = run_program({file, "--cpu", "--no-vad", "--model", model, "--jsonl", dir.file(jsonl)});
    // Exit code 1 means the run failed, while 0 and 2 go with REAL and AI verdicts. Either verdict
    // is fine here, since only the score is wanted.
    EXPECT_NE(run.exit_code, 1) << run.err;
    return json_lines(dir.file(jsonl)).at(0).at("score").get<double>();
}

}  // namespace

// The score p is measured first and the thresholds are then placed around it, so the test does not
// depend on which score the fixture happens to give.
TEST(ModelThreshold, TheSidecarsThresholdIsTheDefaultAndTheOptionOverridesIt) {
    TempDir dir;
    const std::string file = speech_fixture("short_16000hz.wav");
    const std::string plain = model_fixture("static64000.onnx");
    const double p = solo_score(dir, plain, file, "plain.jsonl");
    // These bounds make the thresholds below meaningful: p + 0.01 stays inside the accepted range
    // [0, 1], and the 0.01 given to --threshold is certain to lie under the score.
    ASSERT_GT(p, 0.05);
    ASSERT_LT(p, 0.95);

    // Its own threshold just above the score: REAL, where the plain model's 0.50 may say otherwise.
    char above[64];
    // Six decimals can move the threshold by at most 0.0000005, far less than the 0.01 margin over
    // p and within the 1e-6 allowed when it is read back.
    std::snprintf(above, sizeof above, "%.6f", p + 0.01);
    // The REAL verdict below needs this copy to score as the plain model did, because its
    // threshold lies just 0.01 above that score.
    const std::string own = model_with_sidecar(dir, "static64000.onnx", "own",
                                               std::string(R"({"do_normalize": true, "threshold": )") + above + "}");
    ProgramRun run = run_program({file, "--cpu", "--no-vad", "--model", own, "--jsonl", dir.file("own.jsonl")});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(": REAL  P(fake)="), std::string::npos) << run.out;
    // Four decimals of the threshold are compared: p = 0.5 gives "0.510000", cut to "0.5100". The
    // message may go on after them.
    EXPECT_NE(run.err.find("labels; sidecar " + dir.file("own.json") + "; the model's threshold " +
                           std::to_string(p + 0.01).substr(0, 6)),
              std::string::npos)
        << run.err;
    EXPECT_NEAR(json_lines(dir.file("own.jsonl")).at(0).at("threshold").get<double>(), p + 0.01, 1e-6);

    // --threshold wins, and says it replaces the model's own.
    run = run_program({file, "--cpu", "--no-vad", "--model", own, "--threshold", "0.01"});
    // With the threshold now under the score, the same model and file change from REAL (0) to AI
    // (2), which shows that the option decides the verdict and not just the printed line.
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("[model] --threshold 0.01 in place of the model's own "), std::string::npos) << run.err;

    // Without the key, nothing of the run mentions a model threshold.
    run = run_program({file, "--cpu", "--no-vad", "--model", plain});
    EXPECT_EQ(run.err.find("threshold"), std::string::npos) << run.err;
}

TEST(ModelThreshold, UnusableReadingKeysAreRefusedAtSetUp) {
    TempDir dir;
    const struct {
        const char* sidecar;
        const char* error;
    } cases[] = {
        {R"({"threshold": 1.5})", "sidecar threshold 1.5 is unusable (need a number in [0, 1])"},
        {R"({"threshold": "high"})", "sidecar threshold nan is unusable (need a number in [0, 1])"},
        {R"({"calibration_scale": 0})",
         "sidecar calibration (scale 0, bias 0) is unusable (need a finite scale > 0 and a finite bias)"},
        {R"({"calibration_bias": 1e999})",
         "sidecar calibration (scale 1, bias inf) is unusable (need a finite scale > 0 and a finite bias)"},
        {R"({"unreliable_source_rate_hz": -8000})",
         "sidecar unreliable_source_rate_hz -8000 is unusable (need a number >= 0)"},
        {R"({"file_score": "top3"})", R"(sidecar file_score is unusable (need "max" or "mean"))"},
        {R"({"file_score": max})", R"(sidecar file_score is unusable (need "max" or "mean"))"},
    };
    for (const auto& c : cases) {
        const std::string sidecar = write_file(dir, "bad.json", c.sidecar);
        const ProgramRun run = run_program({speech_fixture("short_16000hz.wav"), "--cpu", "--no-vad", "--model",
                                            model_fixture("pass2.onnx"), "--sidecar", sidecar});
        EXPECT_EQ(run.exit_code, 1) << c.sidecar;
        EXPECT_TRUE(run.err.starts_with("[model] " + std::string(c.error) + " (" + sidecar + ")\n[model] Cannot "))
            << run.err;
    }
}

// The 8000 Hz file sits exactly on the limit named in the sidecar, which checks that the limit
// itself counts as unreliable. The 16000 Hz file is the counter-case, for which the notice must be
// missing from the console, the CSV and the JSON.
TEST(ModelNotice, SourcesAtOrBelowTheNamedRateKeepTheirVerdictWithANotice) {
    TempDir dir;
    const std::string model = model_with_sidecar(dir, "static64000.onnx", "phone",
                                                 R"({"do_normalize": true, "unreliable_source_rate_hz": 8000})");
    const std::string notice = "source at 8000 Hz: the model is unreliable at 8000 Hz and below";
    const std::string eight = speech_fixture("long_8000hz.wav"), sixteen = speech_fixture("short_16000hz.wav");
    for (const std::string& file : {eight, sixteen}) {
        SCOPED_TRACE(file);
        const bool expected = file == eight;
        // Both passes write to the same r.csv and r.jsonl, so a run has to replace the earlier
        // contents: if rows were appended, row 0 of the second pass would still carry the first
        // file's notice.
        const ProgramRun run = run_program({file, "--cpu", "--no-vad", "--model", model, "--csv", dir.file("r.csv"),
                                            "--jsonl", dir.file("r.jsonl")});
        ASSERT_NE(run.exit_code, 1) << run.err;
        EXPECT_EQ(run.out.ends_with(" win]  [notice: " + notice + "]\n"), expected) << run.out;
        EXPECT_EQ(test_support::slurp(dir.file("r.csv")).ends_with("," + notice + "\n"), expected);
        const json row = json_lines(dir.file("r.jsonl")).at(0);
        // The type is tested first because notes need not be a string when there is nothing to
        // report.
        EXPECT_EQ(row.at("notes").is_string() && row.at("notes") == notice, expected) << row.dump();
        // The notice comes on top of the verdict and must not turn it into a third value.
        EXPECT_TRUE(row.at("verdict") == "AI" || row.at("verdict") == "REAL");
    }
}

TEST(ModelFileScore, TheMeanOfTheWindowsIsTheFileScoreAndRepeatingTheSpeechKeepsIt) {
    TempDir dir;
    const std::string file = speech_fixture("long_8000hz.wav");
    const std::string mean = model_with_sidecar(dir, "static64000.onnx", "mean",
                                                R"({"do_normalize": true, "file_score": "mean"})");
    const std::string max = model_with_sidecar(dir, "static64000.onnx", "max",
                                               R"({"do_normalize": true, "file_score": "max"})");
    ASSERT_NE(run_program({file, "--cpu", "--no-vad", "--model", mean, "--jsonl", dir.file("mean.jsonl")}).exit_code,
              1);
    ASSERT_NE(run_program({file, "--cpu", "--no-vad", "--model", max, "--jsonl", dir.file("max.jsonl")}).exit_code, 1);
    const json mean_row = json_lines(dir.file("mean.jsonl")).at(0), max_row = json_lines(dir.file("max.jsonl")).at(0);
    ASSERT_GE(mean_row.at("timeline").size(), 3u);
    double sum = 0.0, highest = 0.0;
    for (const json& w : mean_row.at("timeline")) {
        sum += w.at("p_fake").get<double>();
        highest = std::max(highest, w.at("p_fake").get<double>());
    }
    EXPECT_NEAR(mean_row.at("score").get<double>(), sum / static_cast<double>(mean_row.at("timeline").size()), 1e-7);
    EXPECT_EQ(max_row.at("score").get<double>(), highest);
    EXPECT_EQ(max_row.at("timeline"), mean_row.at("timeline"));

    // The same speech said over and over: the maximum can only rise with more windows, the mean stays put.
    const std::string repeated = dir.file("repeated.wav");
    ASSERT_EQ(std::system(("sox " + file + " " + repeated + " repeat 19").c_str()), 0);
    ASSERT_NE(
        run_program({repeated, "--cpu", "--no-vad", "--model", mean, "--jsonl", dir.file("long.jsonl")}).exit_code, 1);
    const json long_row = json_lines(dir.file("long.jsonl")).at(0);
    EXPECT_GT(long_row.at("timeline").size(), 10 * mean_row.at("timeline").size());
    EXPECT_NEAR(long_row.at("score").get<double>(), mean_row.at("score").get<double>(), 0.1);
}

TEST(ModelCalibration, TheScoreIsTheSigmoidOfTheScaledLogOdds) {
    TempDir dir;
    // Without normalisation the two-label model's logits are a window's first two samples.
    const std::string calibrated = write_file(
        dir, "cal.json", R"({"do_normalize": false, "calibration_scale": 2.5, "calibration_bias": -0.75})");
    std::string error;
    // Keeps the lines printed while opening out of the test output. One capture spans both opens
    // because gtest allows a single stderr capture at a time.
    testing::internal::CaptureStderr();
    const std::unique_ptr<Detector> two = open_test_detector(model_fixture("pass2.onnx"), calibrated, true, 0, error);
    const std::unique_ptr<Detector> three = open_test_detector(
        model_fixture("pass3.onnx"), write_file(dir, "cal3.json", R"({"label_index_fake": 2, "calibration_bias": 1})"),
        true, 0, error);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(two && three) << error;
    const float window[8] = {0.25f, 1.0f, 0, 0, 0, 0, 0, 0};
    float p = -1;
    ASSERT_TRUE(two->score_window(window, 8, p, error)) << error;
    // For two labels the log-odds are the difference of the logits: 1.0 - 0.25 = 0.75. Scaled and
    // shifted this is 2.5 * 0.75 - 0.75 = 1.125, and the sigmoid gives about 0.755.
    EXPECT_FLOAT_EQ(p, static_cast<float>(sigmoid(2.5 * (1.0 - 0.25) - 0.75)));

    // Three labels: the log-odds of the fake label against the other two together, then the bias.
    const float three_window[8] = {0.5f, -1.0f, 2.0f, 0, 0, 0, 0, 0};
    ASSERT_TRUE(three->score_window(three_window, 8, p, error)) << error;
    // Worked through: e^2 = 7.389 against 1.649 + 0.368 = 2.017 for the other two labels gives a
    // softmax of about 0.786 and log-odds of about 1.299. The bias of 1 lifts that to 2.299, a
    // score of about 0.909.
    const double softmax = std::exp(2.0) / (std::exp(0.5) + std::exp(-1.0) + std::exp(2.0));
    EXPECT_FLOAT_EQ(p, static_cast<float>(sigmoid(log_odds(softmax) + 1.0)));
    // label_log_odds is called directly with 3 labels and fake index 2, so it returns the value
    // before the bias is added.
    EXPECT_NEAR(label_log_odds(three_window, 3, 2), log_odds(softmax), 1e-12);
}

// Scores both models alone, then together as a set, and checks that the set reproduces the single
// scores and fuses them in log-odds space. The two models have different windows, 64000 and 48000
// samples, so their timelines are compared separately.
TEST(ModelSet, TheFusedScoreIsTheWeightedMeanOfTheModelsLogOdds) {
    TempDir dir;
    const std::string file = speech_fixture("long_8000hz.wav");
    const std::string a = copy_into(dir, model_fixture("static64000.onnx"), "a.onnx");
    copy_into(dir, model_fixture("static64000.json"), "a.json");
    const std::string b = copy_into(dir, model_fixture("static48000.onnx"), "b.onnx");
    // Here b runs without a sidecar of its own, while the set below gives it a.json. The
    // comparison of its two scores holds only as long as both settings lead to the same score.
    const double pa = solo_score(dir, a, file, "a.jsonl"), pb = solo_score(dir, b, file, "b.jsonl");
    // Averaging log-odds differs from averaging probabilities. With pa = 0.5 and pb = 0.8 the
    // log-odds are 0 and 1.386, their weighted mean is 1.040 and the fused score about 0.739,
    // where the mean of the probabilities would be 0.725.
    const double fused = sigmoid((1.0 * log_odds(pa) + 3.0 * log_odds(pb)) / 4.0);

    // The first entry leaves out weight and sidecar: its weight becomes 1 and a.json is found
    // beside the model. Bare file names are resolved against the folder of the set file, as the
    // full paths in the expected lines show.
    const std::string set = write_file(dir, "set.json", R"({"models": [{"model": "a.onnx"}, {"model": ")" + b +
                                                            R"(", "sidecar": "a.json", "weight": 3}], "threshold": 0.25})");
    const ProgramRun run = run_program({file, "--cpu", "--no-vad", "--model-set", set, "--csv", dir.file("set.csv"),
                                        "--jsonl", dir.file("set.jsonl"), "--html", dir.file("set.html")});
    ASSERT_NE(run.exit_code, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("[model] set " + set +
                                    ": 2 model(s), weights 1, 3, fused by the weighted mean of their calibrated "
                                    "log-odds\n[model] " +
                                    a + "  (CPU, adapter 0, window 64000, 2 labels; sidecar " + dir.file("a.json") +
                                    ")\n[model] " + b + "  (CPU, adapter 0, window 48000, 2 labels; sidecar " +
                                    dir.file("a.json") + ")\n"))
        << run.err;

    const json row = json_lines(dir.file("set.jsonl")).at(0);
    EXPECT_NEAR(row.at("score").get<double>(), fused, 1e-9);
    // The set's own threshold of 0.25 decides, and a score equal to the threshold counts as AI.
    EXPECT_EQ(row.at("verdict"), fused >= 0.25 ? "AI" : "REAL");
    EXPECT_DOUBLE_EQ(row.at("threshold").get<double>(), 0.25);
    EXPECT_EQ(row.at("model").at("file"), "set.json");
    ASSERT_EQ(row.at("models").size(), 2u);
    EXPECT_EQ(row.at("models")[0].at("file"), "a.onnx");
    EXPECT_EQ(row.at("models")[1].at("weight"), 3.0);
    // The members keep their unfused scores, in the order of the set file, equal to those of the
    // single runs.
    EXPECT_DOUBLE_EQ(row.at("models")[0].at("score").get<double>(), pa);
    EXPECT_DOUBLE_EQ(row.at("models")[1].at("score").get<double>(), pb);
    EXPECT_EQ(row.at("models")[1].at("timeline").size(), json_lines(dir.file("b.jsonl")).at(0).at("timeline").size());
    // The row's top-level timeline is that of the first model, not a fused one, so changing the
    // order of the set changes it.
    EXPECT_EQ(row.at("timeline"), json_lines(dir.file("a.jsonl")).at(0).at("timeline"));

    // The console line and the CSV row carry the one fused score.
    char score[32];
    std::snprintf(score, sizeof score, "P(fake)=%.3f", fused);
    EXPECT_NE(run.out.find(score), std::string::npos) << run.out;
    std::snprintf(score, sizeof score, ",%.4f,", fused);
    EXPECT_NE(test_support::slurp(dir.file("set.csv")).find(score), std::string::npos);
    const std::string page = test_support::slurp(dir.file("set.html"));
    EXPECT_NE(page.find("a set of 2 models fused: a.onnx (weight 1, sha256 "), std::string::npos);
    EXPECT_NE(page.find(R"("m":[["a.onnx",)"), std::string::npos);
}

// The cases go from the file as a whole down to single keys. Most need no model to be opened,
// since the set file itself is what is refused.
TEST(ModelSet, SetFilesThatNameNoUsableSetAreRefused) {
    TempDir dir;
    copy_into(dir, model_fixture("static64000.onnx"), "a.onnx");
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[1, 2]", "is not a JSON object"},
        {"{\"models\": [", "is not a JSON object"},
        {R"({"models": []})", "needs a non-empty \"models\" array"},
        {R"({"models": [{"sidecar": "a.json"}]})", "every entry of \"models\" needs a \"model\" file name"},
        {R"({"models": [{"model": "a.onnx", "weight": 0}]})", "a \"weight\" must be a finite number above 0"},
        {R"({"models": [{"model": "a.onnx", "sidecar": 7}]})", "a \"sidecar\" must be a file name"},
        {R"({"models": [{"model": "a.onnx"}], "threshold": 2})", "\"threshold\" must be a number in [0, 1]"},
    };
    for (const auto& c : cases) {
        const std::string set = write_file(dir, "set.json", c.text);
        const ProgramRun run =
            run_program({speech_fixture("short_16000hz.wav"), "--cpu", "--no-vad", "--model-set", set});
        EXPECT_EQ(run.exit_code, 1) << c.text;
        EXPECT_TRUE(run.err.starts_with("[model] model set " + set + ": " + c.error + "\n[model] Cannot ")) << run.err;
    }
    // A missing member is the runtime's refusal, after the set's own line.
    const std::string set = write_file(dir, "set.json", R"({"models": [{"model": "a.onnx"}, {"model": "none.onnx"}]})");
    // Searched for anywhere in stderr, because the set file is valid and its own line is printed
    // before the missing member fails.
    ProgramRun run = run_program({speech_fixture("short_16000hz.wav"), "--cpu", "--no-vad", "--model-set", set});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("[model] CreateSession: "), std::string::npos) << run.err;

    // The set still names the missing none.onnx, yet the whole of stderr must be the one line
    // about the options. The clash is therefore refused before a model is opened.
    run = run_program({speech_fixture("short_16000hz.wav"), "--model-set", set, "--model", dir.file("a.onnx")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "[error] --model-set names its own models and sidecars; drop --model and --sidecar\n");
}

// A device, a FIFO without a writer or an oversized file named for a model, its sidecar or a model
// set is refused at once with what it is: the run neither waits nor reads without end.
TEST(ModelSet, FilesThatAreNoModelFilesAreRefusedAtOnce) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string large = write_file(dir, "large.json", std::string((size_t{1} << 20) + 1, ' '));
    const std::string fifo = dir.file("fifo");
    const struct {
        const char* option;
        std::string path;
        std::string error;
    } cases[] = {
        {"--model-set", "/dev/zero", "model set /dev/zero: cannot be read (not a regular file (character device))"},
        {"--model-set", fifo, "model set " + fifo + ": cannot be read (not a regular file (FIFO))"},
        {"--model-set", large, "model set " + large + ": cannot be read (larger than 1 MiB)"},
        {"--sidecar", "/dev/zero", "cannot read the sidecar /dev/zero (not a regular file (character device)); a sidecar named with --sidecar must be readable"},
        {"--sidecar", fifo, "cannot read the sidecar " + fifo + " (not a regular file (FIFO)); a sidecar named with --sidecar must be readable"},
        {"--sidecar", large, "cannot read the sidecar " + large + " (larger than 1 MiB); a sidecar named with --sidecar must be readable"},
        {"--model", "/dev/zero", "cannot read the model /dev/zero (not a regular file (character device))"},
        {"--model", fifo, "cannot read the model " + fifo + " (not a regular file (FIFO))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        const ProgramRun run = run_program({speech_fixture("short_16000hz.wav"), "--cpu", "--no-vad", c.option, c.path});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("[model] " + c.error + "\n[model] Cannot "), std::string::npos) << run.err;
    }
}

TEST(ModelCard, TheHtmlReportShowsTheCardBesideTheModel) {
    TempDir dir;
    const std::string model = model_with_sidecar(dir, "static64000.onnx", "carded", R"({"do_normalize": true})");
    write_file(dir, "carded.card.json", R"({"evaluated_on": "twelve <test> files", "summary": "Good at tones & hums.",
        "overall": {"eer": 0.125, "false_alarms": 0.05, "misses": 0.25},
        "families": [{"family": "phone <8k>", "kind": "real", "files": 4, "called_ai": 0.25},
                     {"family": "espeak", "kind": "fake", "files": 8, "called_ai": 0.875}]})");
    const std::string file = speech_fixture("short_16000hz.wav");
    ProgramRun run = run_program({file, "--cpu", "--no-vad", "--model", model, "--html", dir.file("r.html")});
    ASSERT_NE(run.exit_code, 1) << run.err;
    const std::string page = test_support::slurp(dir.file("r.html"));
    EXPECT_NE(page.find("<summary><h2>About this detector</h2></summary><p>Good at tones &amp; hums.</p><p>Measured on twelve &lt;test&gt; "
                        "files: EER 12.5%, at its default threshold 5.0% of real recordings called AI and 25.0% of "
                        "synthetic ones missed.</p>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<tr><td>phone &lt;8k&gt;</td><td>real</td><td>4</td><td>25.0%</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>espeak</td><td>fake</td><td>8</td><td>87.5%</td></tr>"), std::string::npos);

    // A card that is not one is left out with a line saying why; the report is written all the same.
    write_file(dir, "carded.card.json", "not json");
    run = run_program({file, "--cpu", "--no-vad", "--model", model, "--html", dir.file("bad.html")});
    EXPECT_NE(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("[html] model card left out: " + dir.file("carded.card.json") + " is not a JSON object\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(test_support::slurp(dir.file("bad.html")).find("About this detector"), std::string::npos);
}
