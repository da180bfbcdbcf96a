// The service's command line: its own options, the batch options it shares, and what it refuses.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "service/serve_options.h"

using namespace kestrivo;

namespace {

ServeParseOutcome parse(const std::vector<std::string>& arguments) { return parse_serve_command_line(arguments); }

TEST(ServeOptions, DefaultsListenOnLoopbackWithOneDetectorThreadPerWorker) {
    const ServeParseOutcome outcome = parse({});
    ASSERT_TRUE(outcome.options);
    const ServeOptions& o = *outcome.options;
    EXPECT_EQ(o.listen_address, "127.0.0.1");
    EXPECT_EQ(o.listen_port, 8080);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(o.workers, CPU_COUNT(&allowed));
    EXPECT_EQ(o.intra_op_threads, 1);
    EXPECT_EQ(o.queue, 16);
    EXPECT_EQ(o.max_upload_bytes, 64ull << 20);
    EXPECT_TRUE(o.token_file.empty());
    EXPECT_TRUE(o.spool_directory.empty());
}

// The workers follow the cores the process may use (taskset, cpusets), not the machine's count.
TEST(ServeOptions, WorkersDefaultToTheCoresThisProcessMayUse) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const ServeParseOutcome outcome = parse({});
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    ASSERT_TRUE(outcome.options);
    EXPECT_EQ(outcome.options->workers, 1);
}

TEST(ServeOptions, TakesItsOwnOptionsAndTheSharedOnes) {
    const ServeParseOutcome outcome =
        parse({"--listen", "[::1]:0", "--workers", "3", "--queue", "0", "--max-upload-bytes", "1000",
               "--request-timeout", "2.5", "--token-file", "t", "--spool", "/var/spool/x", "--threshold", "0.7",
               "--cpu", "--no-vad", "--threads", "2", "--max-seconds", "60"});
    ASSERT_TRUE(outcome.options);
    const ServeOptions& o = *outcome.options;
    EXPECT_EQ(o.listen_address, "::1");
    EXPECT_EQ(o.listen_port, 0);
    EXPECT_EQ(o.workers, 3);
    EXPECT_EQ(o.queue, 0);
    EXPECT_EQ(o.max_upload_bytes, 1000u);
    EXPECT_DOUBLE_EQ(o.request_timeout, 2.5);
    EXPECT_EQ(o.token_file, "t");
    EXPECT_EQ(o.spool_directory, "/var/spool/x");
    EXPECT_FLOAT_EQ(o.threshold, 0.7f);
    EXPECT_TRUE(o.threshold_given);
    EXPECT_TRUE(o.cpu_only);
    EXPECT_TRUE(o.no_vad);
    EXPECT_EQ(o.intra_op_threads, 2);
    EXPECT_DOUBLE_EQ(o.max_seconds, 60.0);
}

TEST(ServeOptions, ListenTakesAddressAndPort) {
    const struct {
        const char* value;
        const char* address;
        int port;
    } cases[] = {{"127.0.0.1:9000", "127.0.0.1", 9000}, {"0.0.0.0:0", "0.0.0.0", 0},
                 {"[::]:65535", "::", 65535}, {"localhost:80", "localhost", 80}};
    for (const auto& c : cases) {
        const ServeParseOutcome outcome = parse({"--listen", c.value});
        ASSERT_TRUE(outcome.options) << c.value;
        EXPECT_EQ(outcome.options->listen_address, c.address);
        EXPECT_EQ(outcome.options->listen_port, c.port);
    }
}

TEST(ServeOptions, RefusesWhatItCannotServeWith) {
    const std::vector<std::vector<std::string>> refused = {
        {"--listen", "8080"},          {"--listen", "::1:8080"},      {"--listen", "127.0.0.1:65536"},
        {"--listen", "127.0.0.1:"},    {"--listen", ":8080"},         {"--workers", "0"},
        {"--workers", "1.5"},          {"--queue", "-1"},             {"--max-upload-bytes", "0"},
        {"--request-timeout", "0"},    {"--threshold", "2"},          {"--workers"},
        {"--csv", "out.csv"},          {"--recursive"},               {"some/file.wav"},
        {"--model-set", "s.json", "--model", "m.onnx"},
    };
    for (const auto& arguments : refused) {
        const ServeParseOutcome outcome = parse(arguments);
        EXPECT_FALSE(outcome.options) << arguments[0];
        EXPECT_EQ(outcome.exit_code, 1) << arguments[0];
    }
    const ServeParseOutcome help = parse({"--help"});
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exit_code, 0);
}

}  // namespace
