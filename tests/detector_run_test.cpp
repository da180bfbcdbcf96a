// The program's main job end to end: the static test model over the committed speech recordings.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "pipeline/resampler.h"
#include "report/csv_writer.h"
#include "support/runtime_fixtures.h"

using namespace kestrivo;

namespace {

std::string speech_fixture(const std::string& name) { return std::string(KESTRIVO_FIXTURES) + "/speech/" + name; }

// The test model's P(fake) for one window: sigmoid(4 * mean|x| - 2) of the window normalised to zero
// mean and unit variance.
double model_p_fake(const std::vector<double>& w) {
    double mean = 0, var = 0, abs_sum = 0;
    for (double x : w) mean += x;
    mean /= static_cast<double>(w.size());
    for (double x : w) var += (x - mean) * (x - mean);
    var /= static_cast<double>(w.size());
    // The small term keeps a constant window from dividing by zero. Its deviations are all 0, so
    // it scores sigmoid(-2), about 0.119, the lowest value the formula can give.
    const double inv = 1.0 / std::sqrt(var + 1e-7);
    for (double x : w) abs_sum += std::fabs((x - mean) * inv);
    // The score crosses 0.5 where the mean absolute value is 0.5, since 4 * 0.5 - 2 is 0.
    return 1.0 / (1.0 + std::exp(-(4.0 * abs_sum / static_cast<double>(w.size()) - 2.0)));
}

// The figures a run should print: the highest window score, the number of windows, and the length
// after resampling to 16 kHz.
struct Expected {
    double p_fake = 0;
    size_t windows = 0;
    double seconds = 0;
};

// Windows of 64000 with a hop of 32000 and the last one aligned to the end; a shorter clip repeated.
Expected expected_for(const std::string& path) {
    // The file is read with libsndfile and resampled with the program's own resampler; the windows
    // and the score are then worked out here, apart from the detector.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    // Sized for one float per frame, while sf_readf_float writes one per channel and frame, so the
    // speech recordings have to be mono.
    std::vector<float> source(static_cast<size_t>(info.frames));
    EXPECT_EQ(sf_readf_float(f, source.data(), info.frames), info.frames);
    sf_close(f);
    std::vector<float> signal;
    EXPECT_TRUE(resample_to_16k(source, static_cast<uint32_t>(info.samplerate), signal));
    const size_t n = signal.size(), W = 64000;
    std::vector<size_t> starts;
    // For n = 150000 this gives 0, 32000 and 64000, as 96000 + 64000 goes past the end. The next
    // line adds 86000, which makes four windows. For n = 128000 the last start is already n - W
    // and nothing is added.
    for (size_t s = 0; s + W <= n; s += W / 2) starts.push_back(s);
    // The test n > W comes first because it guarantees that starts has an element and that the
    // unsigned n - W does not wrap around.
    if (n > W && starts.back() != n - W) starts.push_back(n - W);
    if (starts.empty()) starts.push_back(0);
    Expected e;
    e.windows = starts.size();
    e.seconds = static_cast<double>(n) / 16000.0;
    for (size_t s : starts) {
        std::vector<double> w(W);
        // A clip shorter than a window starts over at its end: with 40000 samples, position 40000
        // takes sample 0 again. The signal must not be empty, as n is the divisor.
        for (size_t i = 0; i < W; ++i) w[i] = n < W ? signal[i % n] : signal[s + i];
        e.p_fake = std::max(e.p_fake, model_p_fake(w));
    }
    return e;
}

// The arguments go straight to snprintf, so strings have to be passed as c_str(), and text beyond
// 511 characters is cut off.
std::string format(const char* fmt, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

}  // namespace

TEST(DetectorRun, StaticTestModelOverSpeechGivesTheModelsKnownScore) {
    const std::string model = model_fixture("static64000.onnx");
    for (const char* name : {"short_16000hz.wav", "long_8000hz.wav"}) {
        const std::string path = speech_fixture(name);
        const Expected e = expected_for(path);
        SCOPED_TRACE(name);
        // A score equal to the threshold counts as AI. The exit code follows the verdict: 2 for
        // AI, 0 for REAL.
        const std::string status = e.p_fake >= 0.5 ? "AI" : "REAL";

        ProgramRun line = test_support::run_program({path, "--cpu", "--no-vad", "--model", model});
        EXPECT_EQ(line.exit_code, status == "AI" ? 2 : 0) << line.err;
        // The whole line is compared, so the printed score has to agree with the formula to three
        // decimals, and in the details below to four.
        EXPECT_EQ(line.out, format("%-40s : %-4s  P(fake)=%.3f   [16k mono %.2fs, %zu win]\n", path.c_str(),
                                   status.c_str(), e.p_fake, e.seconds, e.windows));
        // Equality, not a search: one more notice on standard error fails the test.
        EXPECT_EQ(line.err, "[model] " + model + "  (CPU, adapter 0, window 64000, 2 labels; sidecar " +
                                model_fixture("static64000.json") + ")\n");

        ProgramRun details = test_support::run_program({path, "--cpu", "--no-vad", "--model", model, "--details"});
        EXPECT_NE(details.out.find(format("  verdict   : %s   P(fake)=%.4f  (threshold 0.50, MAX over %zu window(s))\n",
                                          status.c_str(), e.p_fake, e.windows)),
                  std::string::npos)
            << details.out;
    }
}

TEST(DetectorRun, AThresholdBelowTheScoreCallsTheFileAiWithExitCode2) {
    const std::string path = speech_fixture("long_8000hz.wav");
    // The model cannot score below about 0.119, so a threshold of 0.01 gives AI whatever the
    // recording holds.
    const ProgramRun run = test_support::run_program(
        {path, "--cpu", "--no-vad", "--model", model_fixture("static64000.onnx"), "--threshold", "0.01"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.out.find(" : AI    P(fake)="), std::string::npos) << run.out;
}

TEST(DetectorRun, ABatchWithOneAiFileExitsWith2) {
    const ProgramRun run = test_support::run_program({std::string(KESTRIVO_FIXTURES) + "/speech", "--cpu", "--no-vad",
                                                      "--model", model_fixture("static64000.onnx")});
    // The folder gives at least one REAL line as well, so 2 has to win over the 0 that a REAL file
    // alone would give.
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("long_8000hz.wav"), std::string::npos);
    EXPECT_NE(run.out.find(" : REAL  P(fake)="), std::string::npos) << run.out;
}

// Keeps only the lines that start with the [model] tag, in order, so the tests can count and index
// them whatever else is on standard error.
std::vector<std::string> model_lines_of(const std::string& err) {
    std::istringstream in(err);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("[model] ")) lines.push_back(line);
    return lines;
}

// The runtime set-up installs has no CUDA provider: --gpu N insists on it and is refused before any file.
TEST(DetectorRun, AnExplicitGpuThatCannotStartIsRefusedBeforeAnyFile) {
    const ProgramRun run = test_support::run_program(
        {speech_fixture("short_16000hz.wav"), "--no-vad", "--model", model_fixture("static64000.onnx"), "--gpu", "0"});
    EXPECT_EQ(run.exit_code, 1);
    // Empty output shows that the run stopped before it reported on the recording.
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> model_lines = model_lines_of(run.err);
    ASSERT_EQ(model_lines.size(), 2u) << run.err;
    EXPECT_TRUE(model_lines[0].starts_with("[model] AppendExecutionProvider_CUDA: ")) << model_lines[0];
    EXPECT_EQ(model_lines[1],
              "[model] Cannot classify without a model. Fix the model/runtime, pass --model "
              "<file.onnx>, or use --preproc for front-end only.");
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no colour codes: " << run.err;
}

// Without --cpu and --gpu the GPU provider is tried when the runtime has one. The runtime set-up installs
// has none: the CPU runs at once, without a word. A CUDA provider beside the runtime that does not start
// (here an empty stand-in) gives one notice, and the CPU takes over. Either way the verdict is the one
// --cpu gives, and the runtime's own complaint stays out of sight.
TEST(DetectorRun, WithoutCpuOrGpuTheGpuIsTriedOnlyWhereTheRuntimeHasIt) {
    TempDir dir;
    const std::string exe = copy_into(dir, KESTRIVO_EXE, "kestrivo");
    std::filesystem::permissions(exe, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    ASSERT_EQ(symlink((std::string(KESTRIVO_BUILD_DIR) + "/libonnxruntime.so.1").c_str(),
                      dir.file("libonnxruntime.so.1").c_str()),
              0);
    const std::vector<std::string> args{speech_fixture("short_16000hz.wav"), "--no-vad", "--model",
                                        model_fixture("static64000.onnx")};
    std::vector<std::string> with_cpu = args;
    with_cpu.push_back("--cpu");
    const ProgramRun cpu = test_support::run_program(with_cpu, {}, exe);
    ASSERT_EQ(model_lines_of(cpu.err).size(), 1u) << cpu.err;
    for (const bool provider : {false, true}) {
        SCOPED_TRACE(provider ? "a CUDA provider that fails" : "no CUDA provider");
        if (provider) std::ofstream(dir.file("libonnxruntime_providers_cuda.so")).flush();
        const ProgramRun run = test_support::run_program(args, {}, exe);
        EXPECT_EQ(run.exit_code, cpu.exit_code);
        EXPECT_EQ(run.out, cpu.out);
        const std::vector<std::string> model_lines = model_lines_of(run.err);
        ASSERT_EQ(model_lines.size(), provider ? 2u : 1u) << run.err;
        if (provider) {
            EXPECT_TRUE(model_lines[0].starts_with("[model] CUDA did not start, so the detector runs on the CPU "
                                                   "(AppendExecutionProvider_CUDA: "))
                << model_lines[0];
        }
        EXPECT_EQ(model_lines.back(), model_lines_of(cpu.err)[0]);
        EXPECT_EQ(run.err.find("[onnxruntime]"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no colour codes: " << run.err;
    }
}

TEST(DetectorRun, SetUpRefusalOfADynamicModelWithoutItsSidecar) {
    TempDir dir;
    // The model is copied alone and under a new name, so no det.json lies beside it. The refusal
    // has to name that path, not the sidecar of the model it was copied from.
    const std::string model = copy_into(dir, model_fixture("dynamic.onnx"), "det.onnx");
    const ProgramRun run = test_support::run_program(
        {speech_fixture("short_16000hz.wav"), "--cpu", "--no-vad", "--model", model, "--csv", dir.file("r.csv")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // The CSV file is already open when the model is refused, so it exists and holds the header
    // without a row.
    EXPECT_EQ(test_support::slurp(dir.file("r.csv")), std::string(csv_header_line));  // no file was touched
    EXPECT_TRUE(run.err.starts_with("[model] dynamic-input model requires its OWN sidecar (" + dir.file("det.json")))
        << run.err;
}

TEST(DetectorRun, ARunLeavesNoTelemetryTraceAtHomeOrInTmp) {
    TempDir home;
    // The variable is removed so that only the program itself can switch the runtime's telemetry off.
    const ProgramRun run = test_support::run_program(
        {speech_fixture("short_16000hz.wav"), "--cpu", "--model", model_fixture("static64000.onnx")},
        {"HOME=" + home.path(), "-XDG_CACHE_HOME", "-ORT_DISABLE_TELEMETRY"});
    // The recording must really have been scored, or an empty home would prove nothing.
    ASSERT_NE(run.out.find("P(fake)="), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    // The name carries the process id of this run, so a log left by another process is not
    // mistaken for one of its own.
    const std::string debug_log = "/tmp/mat-debug-" + std::to_string(run.pid) + ".log";
    EXPECT_NE(access(debug_log.c_str(), F_OK), 0) << debug_log;
    // Removes the log if the check above failed, so that it cannot fail a later run that gets the
    // same process id.
    unlink(debug_log.c_str());
}
