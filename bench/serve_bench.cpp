// The detection service under load, on the loopback interface only and on the cores this benchmark may
// use (N of them, as taskset gives them; every child inherits them): short speech clips posted to
// `kestrivo serve` with 1 and with N workers (requests per second, latency percentiles), against the best
// single process over the same clips as files (one batch with --jobs 1 --threads 1, and one with --jobs N)
// and one CLI process per clip, side by side in one run; then the service's peak resident memory after 100
// requests and after 10,000 (the same, when no request leaves memory behind), with a test model.
//   taskset -c 0-3 build/serve_bench [requests] [memory requests]     (default 200 and 10000)
// KESTRIVO_BENCH_SECONDS caps each phase's time (default 900 s); a phase cut short says so.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_run.h"
#include "support/cores.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A `kestrivo serve` child on a free loopback port, ready to answer.
class ServiceProcess {
public:
    ServiceProcess(const std::string& spool, const std::vector<std::string>& options) {
        int err[2];
        if (pipe(err) != 0) return;
        std::fflush(stdout);  // else the child's freopen writes our buffered lines a second time
        pid_ = fork();
        if (pid_ == 0) {
            dup2(err[1], STDERR_FILENO);
            close(err[0]);
            if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
            std::vector<std::string> args = {KESTRIVO_EXE, "serve", "--listen", "127.0.0.1:0", "--cpu", "--spool", spool};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KESTRIVO_EXE, argv.data());
            _exit(127);
        }
        close(err[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; text.find("[serve] ready") == std::string::npos && (n = read(err[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        const size_t at = text.find("127.0.0.1:");
        if (at != std::string::npos && text.find("[serve] ready") != std::string::npos)
            port_ = std::atoi(text.c_str() + at + 10);
        // The rest of its standard error is drained so that it never blocks on a full pipe.
        drain_ = std::thread([fd = err[0]] {
            char sink[512];
            while (read(fd, sink, sizeof sink) > 0) {
            }
            close(fd);
        });
    }
    ~ServiceProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (drain_.joinable()) drain_.join();
    }
    int port() const { return port_; }
    // Peak resident memory so far (VmHWM), in KiB.
    long peak_kib() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::thread drain_;
};

struct Load {
    int done = 0;
    int failed = 0;
    double seconds = 0;
    std::vector<double> latencies;
    bool cut_short = false;
};

// `count` requests over `clients` connections at a time, the clips taken in turn.
Load post_clips(int port, const std::vector<std::string>& clips, int count, int clients, double time_cap) {
    Load load;
    std::mutex mutex;
    std::atomic<int> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            for (int i; (i = next++) < count;) {
                if (seconds_since(start) > time_cap) {
                    std::lock_guard<std::mutex> lock(mutex);
                    load.cut_short = true;
                    return;
                }
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(600);
                const auto sent = Clock::now();
                const httplib::Result result =
                    client.Post("/v1/analyze", clips[static_cast<size_t>(i) % clips.size()], "application/octet-stream");
                const double latency = seconds_since(sent);
                std::lock_guard<std::mutex> lock(mutex);
                if (result && result->status == 200) {
                    ++load.done;
                    load.latencies.push_back(latency);
                } else {
                    ++load.failed;
                }
            }
        });
    for (std::thread& t : threads) t.join();
    load.seconds = seconds_since(start);
    std::sort(load.latencies.begin(), load.latencies.end());
    return load;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const int memory_requests = argc > 2 ? std::max(200, std::atoi(argv[2])) : 10000;
    const double time_cap = std::getenv("KESTRIVO_BENCH_SECONDS") ? std::atof(std::getenv("KESTRIVO_BENCH_SECONDS")) : 900;
    const int cores = bench_support::print_bench_cores().count;
    // The service's spool folder and the batch's copies of the clips, made here and removed at the end.
    char pattern[] = "/tmp/kestrivo_serve_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "cannot make a folder under /tmp\n");
        return 1;
    }
    const std::filesystem::path work = pattern;
    struct Removal {
        std::filesystem::path path;
        ~Removal() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removal{work};
    const std::string spool = (work / "spool").string();
    std::filesystem::create_directories(spool);
    // Short speech clips: the main job's synthetic WAV clips and spoken card names (1 to 5 s each).
    std::vector<std::string> paths;
    const std::string samples = std::string(KESTRIVO_BUILD_DIR) + "/samples";
    for (const char* folder : {"/fake", "/real"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(samples + folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("espeak_", 0) == 0 || name.rfind("cards_", 0) == 0) paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
        std::fprintf(stderr, "no clips in %s (run tools/setup.sh first)\n", samples.c_str());
        return 1;
    }
    std::vector<std::string> clips;
    for (const std::string& p : paths) clips.push_back(slurp(p));
    std::printf("%zu short speech clips (%s/{fake/espeak_*,real/cards_*}), bundled detector and speech gate, --cpu\n",
                clips.size(), samples.c_str());

    // One CLI process per clip, one after another, the clips in turn: what a pipeline without the service
    // pays per file, model loading included.
    const int cli_runs = std::min(requests, 3 * static_cast<int>(clips.size()));
    std::vector<double> cli_latencies;
    const auto cli_start = Clock::now();
    for (int i = 0; i < cli_runs && seconds_since(cli_start) < time_cap; ++i) {
        const bench_support::ChildRun run =
            bench_support::run_child({KESTRIVO_EXE, paths[static_cast<size_t>(i) % paths.size()], "--cpu"});
        if (run.exit_code != 0 && run.exit_code != 2) {
            std::fprintf(stderr, "the CLI failed on %s (exit %d)\n", paths[static_cast<size_t>(i) % paths.size()].c_str(),
                         run.exit_code);
            return 1;
        }
        cli_latencies.push_back(run.seconds);
    }
    const double cli_seconds = seconds_since(cli_start);
    std::sort(cli_latencies.begin(), cli_latencies.end());
    const double cli_rate = static_cast<double>(cli_latencies.size()) / cli_seconds;

    // The same clips as `requests` files in one folder, analysed by one batch process: the best a single
    // process does without the service.
    const std::filesystem::path batch = work / "batch";
    std::filesystem::create_directories(batch);
    for (int i = 0; i < requests; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%05d.wav", i);
        std::ofstream(batch / name, std::ios::binary) << clips[static_cast<size_t>(i) % clips.size()];
    }
    const auto batch_rate = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {KESTRIVO_EXE, batch.string(), "--cpu"};
        args.insert(args.end(), options.begin(), options.end());
        const bench_support::ChildRun run = bench_support::run_child(args);
        return run.exit_code == 0 || run.exit_code == 2 ? requests / run.seconds : -1.0;
    };
    const double one_job = batch_rate({"--jobs", "1", "--threads", "1"});
    const double many_jobs = batch_rate({"--jobs", std::to_string(cores)});
    if (one_job < 0 || many_jobs < 0) {
        std::fprintf(stderr, "the batch over %s failed\n", batch.c_str());
        return 1;
    }
    const double best = std::max(one_job, many_jobs);

    std::printf("  %-34s %8s %8s %8s %8s %8s %7s\n", "", "requests", "req/s", "p50 s", "p90 s", "p99 s",
                "x best");
    std::printf("  %-34s %8d %8.2f %35s x%.2f\n", "one batch, --jobs 1 --threads 1", requests, one_job, "",
                one_job / best);
    char batch_label[64];
    std::snprintf(batch_label, sizeof batch_label, "one batch, --jobs %d", cores);
    std::printf("  %-34s %8d %8.2f %35s x%.2f\n", batch_label, requests, many_jobs, "", many_jobs / best);
    std::printf("  %-34s %8zu %8.2f %8.3f %8.3f %8.3f   x%.2f\n", "one CLI process per clip", cli_latencies.size(),
                cli_rate, percentile(cli_latencies, 50), percentile(cli_latencies, 90), percentile(cli_latencies, 99),
                cli_rate / best);
    bool ok = true;
    for (const int workers : {1, cores}) {
        ServiceProcess service(spool, {"--workers", std::to_string(workers), "--queue", "64"});
        if (service.port() == 0) {
            std::fprintf(stderr, "the service did not start\n");
            return 1;
        }
        // A few requests first, so the first requests' page faults are not counted.
        post_clips(service.port(), clips, static_cast<int>(clips.size()), 1, time_cap);
        const Load load = post_clips(service.port(), clips, requests, 2 * workers, time_cap);
        const double rate = load.done / load.seconds;
        char label[64];
        std::snprintf(label, sizeof label, "service, %d worker(s), %d clients", workers, 2 * workers);
        std::printf("  %-34s %8d %8.2f %8.3f %8.3f %8.3f   x%.2f%s\n", label, load.done, rate,
                    percentile(load.latencies, 50), percentile(load.latencies, 90), percentile(load.latencies, 99),
                    rate / best, load.cut_short ? "  (cut short by the time cap)" : "");
        if (load.failed > 0) {
            std::printf("  %d request(s) failed\n", load.failed);
            ok = false;
        }
    }

    // Memory: the peak after 100 requests and after many more, with the same clips. The detector here is
    // the static test model, which runs in microseconds, so that 10,000 requests through the whole
    // path (connection, upload, decode, speech gate, windows, JSON) fit in minutes.
    const std::string test_model = std::string(KESTRIVO_SOURCE_DIR) + "/tests/fixtures/models/static64000.onnx";
    ServiceProcess service(spool, {"--workers", "2", "--queue", "64", "--model", test_model});
    // Checkpoints on the way, so that a rise that stops (threads and heaps used for the first time) can be
    // told from one that goes on (memory left behind by every request).
    std::vector<int> checkpoints = {100, 1000, 3000, 10000};
    std::erase_if(checkpoints, [&](int c) { return c >= memory_requests; });
    checkpoints.push_back(memory_requests);
    int total = 0;
    bool cut_short = false;
    long after_100 = 0;
    std::printf("  peak resident memory (VmHWM) after n requests:");
    for (const int checkpoint : checkpoints) {
        const Load load = post_clips(service.port(), clips, checkpoint - total, 4, time_cap);
        total += load.done;
        cut_short = cut_short || load.cut_short;
        if (load.failed > 0) ok = false;
        const long peak = service.peak_kib();
        if (after_100 == 0) after_100 = peak;
        std::printf("  %d: %ld KiB (x%.3f)", total, peak, static_cast<double>(peak) / static_cast<double>(after_100));
        std::fflush(stdout);
        if (cut_short) break;
    }
    std::printf("%s\n", cut_short ? "  (cut short by the time cap)" : "");
    return ok ? 0 : 1;
}
