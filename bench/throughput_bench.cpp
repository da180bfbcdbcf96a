// Throughput of a batch on the cores this benchmark may use (N of them, as taskset gives them; every
// child inherits them), with the default detector and the speech gate: files per second for the best
// single-job process (--jobs 1 --threads 1, and --jobs 1 with its default N threads), --jobs N, N --shard
// processes of --jobs 1 --threads 1 side by side, and the same files through onnxruntime-node running the
// same model with ffmpeg decoding (bench/node_pipeline.mjs), and --jobs N without the speech gate (the gate's
// share of the CPU time); then, inside one process, the whole run
// against the sum of the detector's Run calls (counted by wrapping the runtime's Run entry), for one and N
// jobs, warm and in a child of its own. Two corpora: the main job's samples and a corpus of speech clips
// (10 to 30 s by default, made once from pocketsphinx-testdata and espeak-ng into the cache). Rounds
// alternate the set-ups; figures are medians.
//   taskset -c 0-3 build/throughput_bench [clips] [rounds] [shortest s] [longest s]
//   (defaults: 45 clips of 10 to 30 s; 3 rounds)
// The Node.js side needs onnxruntime-node in $KESTRIVO_NODE_REF (default ~/.cache/kestrivo/node-ref):
//   npm install --prefix ~/.cache/kestrivo/node-ref --ignore-scripts onnxruntime-node@1.30.0
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/run_program.h"
#include "app/file_discovery.h"
#include "runtime/onnx_detector.h"
#include "runtime/ort_runtime.h"
#include "runtime/sidecar.h"
#include "setup/detector_setup.h"
#include "setup/file_jobs.h"
#include "setup/run_options.h"
#include "setup/speech_gate_setup.h"
#include "support/child_run.h"
#include "support/cores.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The clips corpus: `count` clips of `shortest` to `longest` s cut at random places from a long stretch of speech (the
// pocketsphinx readings and card names, and espeak-ng sentences), 16 kHz WAV, one in ten MP3 and one in
// ten FLAC. Made once; a finished corpus carries a stamp.
bool make_clips(const std::string& folder, int count, double shortest, double longest) {
    if (fs::exists(folder + "/.complete")) return true;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string data = "/usr/share/pocketsphinx/test/data/";
    std::vector<std::string> parts;
    for (const char* n : {"0870", "0880", "0890", "0920", "0930"})
        parts.push_back(data + "librivox/sense_and_sensibility_01_austen_64kb-" + n + ".wav");
    for (const char* n : {"001", "002", "003", "004", "005"}) parts.push_back(data + "cards/" + n + ".wav");
    const char* sentences[] = {
        "The committee will meet again on Thursday to review the quarterly figures.",
        "Please hold the line while your call is transferred to the next available agent.",
        "Rain is expected across the northern valleys by the end of the afternoon.",
        "She opened the letter slowly and read it twice before she spoke.",
    };
    for (int i = 0; i < 4; ++i) {
        const std::string wav = folder + "/espeak" + std::to_string(i) + ".wav";
        if (!shell("espeak-ng -w " + quoted(wav) + " " + quoted(sentences[i]) + " 2>/dev/null")) return false;
        parts.push_back(wav);
    }
    // sox joins files of one rate only: espeak-ng speaks at 22.05 kHz, the recordings are at 16 kHz.
    std::string joined;
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::string& part = parts[n];
        const std::string converted = folder + "/part" + std::to_string(n) + ".wav";
        if (!shell("sox " + quoted(part) + " -r 16000 -c 1 -b 16 " + quoted(converted) + " 2>/dev/null")) return false;
        joined += " " + quoted(converted);
    }
    const std::string long_wav = folder + "/long.wav";
    if (!shell("sox" + joined + " " + quoted(long_wav) + " 2>/dev/null")) return false;
    const double total = static_cast<double>(fs::file_size(long_wav) - 44) / 32000.0;
    std::mt19937 rng(24);
    std::uniform_real_distribution<double> length(shortest, longest);
    for (int i = 0; i < count; ++i) {
        const double seconds = std::min(length(rng), total - 1.0);
        const double start = std::uniform_real_distribution<double>(0.0, total - seconds)(rng);
        char name[64];
        std::snprintf(name, sizeof name, "/clip%04d", i);
        const std::string kind = i % 10 == 3 ? ".mp3" : i % 10 == 7 ? ".flac" : ".wav";
        char trim[64];
        std::snprintf(trim, sizeof trim, " trim %.3f %.3f", start, seconds);
        if (!shell("sox " + quoted(long_wav) + " " + quoted(folder + name + kind) + trim + " 2>/dev/null"))
            return false;
    }
    for (const auto& helper : fs::directory_iterator(folder))
        if (!helper.path().filename().string().starts_with("clip")) fs::remove(helper.path());
    std::ofstream(folder + "/.complete") << count << "\n";
    return true;
}

// Runs the commands side by side; the wall time until the last ends, or -1 when one failed (exit code 1,
// or 1 as well as 2 when `nothing_is_fine`), the largest peak resident memory among them and their CPU
// time together.
double run_side_by_side(const std::vector<std::pair<std::string, std::vector<std::string>>>& commands,
                        long* peak_kib = nullptr, bool nothing_is_fine = false, double* cpu_seconds = nullptr) {
    const auto begin = Clock::now();
    std::vector<pid_t> pids;
    for (const auto& [exe, args] : commands) pids.push_back(bench_support::start_child(exe, args));
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        ok = ok && WIFEXITED(status) && (nothing_is_fine || WEXITSTATUS(status) != 1);
        if (peak_kib) *peak_kib = std::max(*peak_kib, usage.ru_maxrss);
        if (cpu_seconds)
            *cpu_seconds += bench_support::seconds_of(usage.ru_utime) + bench_support::seconds_of(usage.ru_stime);
    }
    return ok ? seconds_since(begin) : -1.0;
}

// The detector's Run calls, counted and timed across threads by wrapping the runtime's entry.
kestrivo::OrtSession* detector_session = nullptr;
std::atomic<long long> run_nanoseconds{0};
decltype(kestrivo::g_ort.fn.Run) real_run = nullptr;

kestrivo::OrtStatus* timed_run(kestrivo::OrtSession* session, const kestrivo::OrtRunOptions* options,
                               const char* const* input_names,
                               const kestrivo::OrtValue* const* inputs, size_t input_count,
                               const char* const* output_names,
                               size_t output_count, kestrivo::OrtValue** outputs) {
    const auto start = Clock::now();
    kestrivo::OrtStatus* status =
        real_run(session, options, input_names, inputs, input_count, output_names, output_count, outputs);
    if (session == detector_session)
        run_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return status;
}

struct InProcess {
    double whole = 0;
    double run = 0;
};

// One batch through the engine as the program runs it, `jobs` files at a time.
InProcess in_process(kestrivo::Engine& engine, const std::vector<std::string>& files, int jobs) {
    run_nanoseconds = 0;
    kestrivo::FileWork work{[&](size_t i) { return engine.prepare(kestrivo::AudioSource::from_path(files[i])); },
                            [&](kestrivo::PreparedFile&& p) { return engine.finish(std::move(p)); }};
    kestrivo::FileJobsPlan plan;
    plan.jobs = jobs;
    plan.front_end_ahead = false;  // as the program runs jobs of one detector thread
    const auto start = Clock::now();
    kestrivo::run_file_jobs(files.size(), plan, work, [](size_t) {}, [](size_t, kestrivo::FileResult&&) {});
    return InProcess{seconds_since(start), 1e-9 * static_cast<double>(run_nanoseconds.load())};
}

// Inside one process, warm: the whole run against the sum of the detector's Run calls, for one and N
// jobs, and their files per second.
void report_in_process(kestrivo::Engine& engine, const std::vector<std::string>& files, int rounds, int cores) {
    // The runtime's working memory is touched for the first time in a process's first files (N jobs need N
    // times as much): a few files through N jobs first, so that the rounds below compare warm runs.
    in_process(engine, std::vector<std::string>(files.begin(), files.begin() + std::min<size_t>(files.size(), 8)),
               cores);
    std::vector<double> whole;
    for (int jobs : {1, cores}) {
        std::vector<double> ratio, seconds;
        for (int round = 0; round < rounds; ++round) {
            const InProcess t = in_process(engine, files, jobs);
            ratio.push_back(t.whole * jobs / t.run);
            seconds.push_back(t.whole);
        }
        whole.push_back(median(seconds));
        std::printf("  in one process, %d job(s): %.2f s, whole run x%.3f the detector's Run time per job"
                    " (the rest: decoding, 16 kHz and the speech gate)\n",
                    jobs, whole.back(), median(ratio));
    }
    std::printf("  in one process, warm, one detector thread per job: %d jobs x%.2f the files per second of 1\n",
                cores, whole[0] / whole[1]);
}

std::vector<std::string> audio_files_under(const std::string& folder) {
    std::vector<std::string> files;
    for (const kestrivo::JobFile& file : kestrivo::walk_directory(folder, true).files) files.push_back(file.path);
    return files;
}

int bench_corpus(const std::string& name, const std::string& folder, int rounds, int cores, kestrivo::Engine& engine,
                 const kestrivo::DetectorWiring& wiring) {
    const std::vector<std::string> files = audio_files_under(folder);
    test_support::TempDir dir;
    std::ofstream(dir.file("list.txt")) << [&] {
        std::string list;
        for (const std::string& f : files) list += f + "\n";
        return list;
    }();
    const std::string exe = KESTRIVO_EXE;
    const auto ours = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = {folder, "-r", "--cpu"};
        args.insert(args.end(), tail.begin(), tail.end());
        return std::make_pair(exe, args);
    };
    const std::string script = std::string(KESTRIVO_SOURCE_DIR) + "/bench/node_pipeline.mjs";
    setenv("KESTRIVO_NODE_WINDOW", std::to_string(wiring.window_samples).c_str(), 1);
    const std::string model = std::string(KESTRIVO_BUILD_DIR) + "/detector.onnx";
    struct Setup {
        std::string name;
        std::vector<std::pair<std::string, std::vector<std::string>>> commands;
        std::vector<double> seconds;
        long peak_kib = 0;
        std::vector<double> cpu = {};  // CPU time of all its processes, per round
    };
    const std::string n = std::to_string(cores);
    std::vector<std::pair<std::string, std::vector<std::string>>> shards;
    for (int k = 0; k < cores; ++k)
        shards.push_back(ours({"--jobs", "1", "--threads", "1", "--shard", std::to_string(k) + "/" + n}));
    std::vector<Setup> setups = {
        {"--jobs 1 --threads 1", {ours({"--jobs", "1", "--threads", "1", "--csv", dir.file("one.csv")})}, {}},
        {"--jobs 1 (" + n + " threads)", {ours({"--jobs", "1", "--csv", dir.file("threads.csv")})}, {}},
        {"--jobs " + n, {ours({"--jobs", n, "--csv", dir.file("many.csv")})}, {}},
        {n + " shards of --jobs 1 --threads 1", shards, {}},
        {"--jobs " + n + " --no-vad", {ours({"--jobs", n, "--no-vad"})}, {}},
        {"onnxruntime-node + ffmpeg (no gate)",
         {{"/usr/bin/node",
           {script, model, std::to_string(wiring.label_index_fake), wiring.do_normalize ? "1" : "0", n,
            dir.file("list.txt")}}},
         {}},
    };
    for (int round = 0; round < rounds; ++round)
        for (Setup& s : setups) {
            double cpu = 0;
            const double seconds = run_side_by_side(s.commands, &s.peak_kib, false, &cpu);
            if (seconds < 0) {
                std::fprintf(stderr, "%s on %s: a run failed\n", s.name.c_str(), name.c_str());
                return 1;
            }
            s.seconds.push_back(seconds);
            s.cpu.push_back(cpu);
        }
    const bool same = test_support::slurp(dir.file("one.csv")) == test_support::slurp(dir.file("many.csv"));
    std::printf("%s: %zu files, medians of %d alternating round(s)\n", name.c_str(), files.size(), rounds);
    // The best single-job process is the one every speed-up is measured against.
    const double one_job = std::min(median(setups[0].seconds), median(setups[1].seconds));
    for (const Setup& s : setups) {
        const double rate = static_cast<double>(files.size()) / median(s.seconds);
        std::printf("  %-36s %8.2f s  %7.2f files/s  x%.2f of the best single-job run\n", s.name.c_str(),
                    median(s.seconds), rate, one_job / median(s.seconds));
    }
    // The models alone: the same start-up over an empty folder.
    fs::create_directories(dir.file("empty"));
    long models_kib = 0;
    run_side_by_side({{exe, {dir.file("empty"), "--cpu", "--jobs", n}}}, &models_kib, true);
    const long job_kib = setups[0].peak_kib - models_kib;
    std::printf("  peak memory: models alone %ld MiB, --jobs 1 %ld MiB, --jobs %d %ld MiB (the models once and\n"
                "  %d jobs' own %ld MiB each would be %ld MiB)\n",
                models_kib / 1024, setups[0].peak_kib / 1024, cores, setups[2].peak_kib / 1024, cores,
                job_kib / 1024, (models_kib + cores * job_kib) / 1024);
    const double many = median(setups[2].seconds);
    std::printf("  --jobs %d against --jobs 1 --threads 1: x%.2f; against the best single-job run: x%.2f\n", cores,
                median(setups[0].seconds) / many, one_job / many);
    std::printf("  --jobs %d against %d shards: x%.2f the files per second (goal >= 0.9)\n", cores, cores,
                median(setups[3].seconds) / many);
    std::printf("  --jobs %d against onnxruntime-node: x%.2f the files per second\n", cores,
                median(setups[5].seconds) / many);
    // The speech gate's share: what the run's CPU time loses without it.
    const double with_gate = median(setups[2].cpu);
    std::printf("  speech gate: %.0f%% of the CPU time of --jobs %d (%.2f s with it, %.2f s with --no-vad)\n",
                100.0 * (with_gate - median(setups[4].cpu)) / with_gate, cores, with_gate, median(setups[4].cpu));
    std::printf("  CSV of --jobs %d %s --jobs 1 --threads 1's\n", cores, same ? "equals" : "DIFFERS FROM");
    // In a child of its own: the memory the runtime keeps after these runs must not stay in this process,
    // whose resident size every later child reports as its own peak at least (it passes through exec).
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        report_in_process(engine, files, rounds, cores);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 45;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const double shortest = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 10.0;
    const double longest = argc > 4 ? std::max(shortest, std::atof(argv[4])) : 30.0;
    const int cores = bench_support::print_bench_cores().count;
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    const std::string cache = cache_home ? cache_home : std::string(std::getenv("HOME")) + "/.cache";
    char corpus_name[96];
    std::snprintf(corpus_name, sizeof corpus_name, "/kestrivo/bench-clips-%d-%g-%gs", clips, shortest, longest);
    const std::string clips_folder = cache + corpus_name;
    if (!make_clips(clips_folder, clips, shortest, longest)) {
        std::fprintf(stderr, "could not make the clips (sox, espeak-ng and pocketsphinx-testdata come with set-up)\n");
        return 1;
    }

    // The in-process engine: the default detector on one thread per job, as --jobs N sets it up.
    kestrivo::RunOptions options;
    options.cpu_only = true;
    options.intra_op_threads = 1;
    kestrivo::Engine engine;
    kestrivo::RunFacts facts;
    std::optional<float> model_threshold;
    if (!kestrivo::set_up_detectors(options, engine, facts, model_threshold)) return 1;
    if (kestrivo::set_up_speech_gate(options, engine) != kestrivo::GateSetup::on) return 1;
    engine.set_settings(options);
    const auto* detector = dynamic_cast<const kestrivo::OnnxDetector*>(&engine.detectors().primary());
    if (!detector) return 1;
    detector_session = detector->session();
    real_run = kestrivo::g_ort.fn.Run;
    kestrivo::g_ort.fn.Run = timed_run;

    const int samples = bench_corpus("main job's samples", std::string(KESTRIVO_BUILD_DIR) + "/samples", rounds,
                                     cores, engine, detector->wiring());
    char label[64];
    std::snprintf(label, sizeof label, "%d speech clips of %g-%g s", clips, shortest, longest);
    const int corpus = bench_corpus(label, clips_folder, rounds, cores, engine, detector->wiring());
    kestrivo::g_ort.fn.Run = real_run;
    return samples == 0 && corpus == 0 ? 0 : 1;
}
