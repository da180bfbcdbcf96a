// The batch with several files at once, as a user meets it: the same bytes out as one job, and a run killed
// again and again resumes to the files of a run that was never interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/runtime_fixtures.h"
#include "support/wav_writer.h"

using namespace kestrivo;
using test_support::run_program;
using test_support::slurp;

namespace {

std::string speech_fixture(const std::string& name) { return std::string(KESTRIVO_FIXTURES) + "/speech/" + name; }

// Speech of both rates, a tone, silence, a file that is no audio and one too long for --max-seconds 20,
// each kind several times over, in folders that sort them apart.
void make_mixed_corpus(const TempDir& dir, int copies = 4) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("in/deep/er"));
    std::vector<float> tone(16000 * 2), silence(16000, 0.0f), hum(16000 * 25);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * static_cast<float>(std::sin(0.2 * static_cast<double>(i)));
    for (size_t i = 0; i < hum.size(); ++i) hum[i] = 0.1f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    for (int k = 0; k < copies; ++k) {
        const std::string n = std::to_string(k);
        fs::copy_file(speech_fixture("long_8000hz.wav"), dir.file("in/long" + n + ".wav"));
        fs::copy_file(speech_fixture("short_16000hz.wav"), dir.file("in/deep/short" + n + ".wav"));
        ASSERT_TRUE(test_support::write_sound_file(dir.file("in/deep/er/tone" + n + ".wav"), tone, 16000, 1));
        ASSERT_TRUE(test_support::write_sound_file(dir.file("in/silence" + n + ".wav"), silence, 16000, 1));
        std::ofstream(dir.file("in/deep/bad" + n + ".wav")) << "not audio at all";
        std::ofstream(dir.file("in/empty" + n + ".wav")).flush();
    }
    ASSERT_TRUE(test_support::write_sound_file(dir.file("in/hum.wav"), hum, 16000, 1));
}

struct Outputs {
    ProgramRun run;
    std::string csv, jsonl, html;
};

Outputs batch(const TempDir& dir, const std::string& tag, std::vector<std::string> extra) {
    std::vector<std::string> args = {dir.file("in"), "-r", "--cpu", "--model", model_fixture("static64000.onnx"),
                                     "--max-seconds", "20", "--details", "--csv", dir.file(tag + ".csv"),
                                     "--jsonl", dir.file(tag + ".jsonl"), "--html", dir.file(tag + ".html")};
    args.insert(args.end(), extra.begin(), extra.end());
    Outputs o;
    o.run = run_program(args);
    o.csv = slurp(dir.file(tag + ".csv"));
    o.jsonl = slurp(dir.file(tag + ".jsonl"));
    o.html = slurp(dir.file(tag + ".html"));
    return o;
}

// The same text with `tag`'s results-file names put back to `other`'s, so two runs can be compared.
// `text` with every results file named after `tag` named after `other` (the summary names them all).
std::string renamed(std::string text, const std::string& tag, const std::string& other) {
    for (const std::string extension : {".csv", ".jsonl", ".html"})
        for (size_t at = 0; (at = text.find("/" + tag + extension, at)) != std::string::npos;)
            text.replace(at, 1 + tag.size() + extension.size(), "/" + other + extension);
    return text;
}

}  // namespace

TEST(BatchJobs, OneJobAndThreeJobsWriteTheSameBytes) {
    TempDir dir;
    make_mixed_corpus(dir);
    const Outputs one = batch(dir, "one", {"--jobs", "1"});
    const Outputs three = batch(dir, "three", {"--jobs", "3"});
    ASSERT_EQ(one.run.exit_code, 2) << one.run.err;
    EXPECT_EQ(three.run.exit_code, one.run.exit_code);
    EXPECT_EQ(renamed(three.run.out, "three", "one"), one.run.out);
    EXPECT_EQ(three.csv, one.csv);
    EXPECT_EQ(three.jsonl, one.jsonl);
    EXPECT_EQ(three.html, one.html);
    // Every kind of outcome is in there.
    for (const char* verdict : {",AI,", ",NO_SPEECH,", ",UNREADABLE,", ",UNSUPPORTED,", ",TOO_LONG,"})
        EXPECT_NE(one.csv.find(verdict), std::string::npos) << verdict;

    // A resumed run takes the same files the same way with any number of jobs.
    const std::string partial = one.csv.substr(0, one.csv.find('\n', one.csv.find('\n', one.csv.find('\n') + 1) + 1) + 1);
    std::ofstream(dir.file("r1.csv")) << partial;
    std::ofstream(dir.file("r3.csv")) << partial;
    const ProgramRun resumed_one = run_program({dir.file("in"), "-r", "--cpu", "--model",
                                                model_fixture("static64000.onnx"), "--max-seconds", "20", "--jobs",
                                                "1", "--resume", dir.file("r1.csv")});
    const ProgramRun resumed_three = run_program({dir.file("in"), "-r", "--cpu", "--model",
                                                  model_fixture("static64000.onnx"), "--max-seconds", "20", "--jobs",
                                                  "3", "--resume", dir.file("r3.csv")});
    EXPECT_EQ(renamed(resumed_three.out, "r3", "r1"), resumed_one.out);
    EXPECT_EQ(slurp(dir.file("r3.csv")), slurp(dir.file("r1.csv")));
    EXPECT_EQ(slurp(dir.file("r1.csv")), one.csv);
}

// The run is held mid-batch by a small standard-output pipe nobody drains, killed, and resumed; over and
// over, at later and later files, until a run completes.
TEST(BatchJobs, RunsKilledAgainAndAgainResumeToTheUninterruptedFiles) {
    TempDir dir;
    make_mixed_corpus(dir, 8);
    const Outputs whole = batch(dir, "whole", {"--jobs", "2"});
    ASSERT_EQ(whole.run.exit_code, 2) << whole.run.err;

    const std::string exe = KESTRIVO_EXE, model = model_fixture("static64000.onnx"), in = dir.file("in");
    const std::string csv = dir.file("k.csv"), jsonl = dir.file("k.jsonl"), html = dir.file("k.html");
    int kills = 0;
    bool finished = false;
    for (int lines_before_kill = 1; !finished; lines_before_kill += 2) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, STDERR_FILENO);
            dup2(null_fd, STDIN_FILENO);
            close(out[0]);
            setenv("NO_COLOR", "1", 1);
            execl(exe.c_str(), exe.c_str(), in.c_str(), "-r", "--cpu", "--model", model.c_str(), "--max-seconds", "20",
                  "--details", "--jobs", "2", "--resume", csv.c_str(), "--jsonl", jsonl.c_str(), "--html",
                  html.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        // Read a few lines of the console report, then stop draining it; once the report is stuck in its
        // write (every results file then holds the same files), kill the run.
        std::string seen;
        char buffer[256];
        ssize_t n = 0;
        while (std::count(seen.begin(), seen.end(), '\n') < lines_before_kill &&
               (n = read(out[0], buffer, sizeof buffer)) > 0)
            seen.append(buffer, static_cast<size_t>(n));
        for (int wait = 0; wait < 3000 && n > 0; ++wait) {
            if (slurp("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos) break;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(out[0]);
        finished = !WIFSIGNALED(status);  // it ended before it could be killed
        kills += finished ? 0 : 1;
    }
    EXPECT_GE(kills, 2);
    EXPECT_EQ(slurp(csv), whole.csv);
    EXPECT_EQ(slurp(jsonl), whole.jsonl);
}
