// One file through the executable, front end only: reports, failures, the dump and inputs that are not files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/wav_writer.h"

namespace {

using test_support::run_program;
using test_support::TempDir;

std::string padded(const std::string& name) { return name + std::string(name.size() < 40 ? 40 - name.size() : 0, ' '); }

class FrontEnd : public testing::Test {
protected:
    void SetUp() override {
        // Half a second at 16 kHz alternating +-0.25: zero mean, so window 0's figures are exact.
        std::vector<float> square(8000);
        for (size_t i = 0; i < square.size(); ++i) square[i] = (i % 2 == 0) ? 0.25f : -0.25f;
        clip = dir.file("clip.wav");
        ASSERT_TRUE(test_support::write_sound_file(clip, square, 16000, 1));
    }
    ProgramRun analyse(const std::string& path, std::vector<std::string> options = {}) {
        std::vector<std::string> args{"10", KESTRIVO_EXE, path, "--preproc", "--no-vad"};
        args.insert(args.end(), options.begin(), options.end());
        return run_program(args, {}, "/usr/bin/timeout");  // a hang shows as exit code 124
    }
    TempDir dir;
    std::string clip;
};

TEST_F(FrontEnd, OneLineReportFromSourceFacts) {
    std::vector<float> stereo(2 * 120000, 0.1f);  // 2.5 s of 48 kHz stereo
    const std::string path = dir.file("stereo.wav");
    ASSERT_TRUE(test_support::write_sound_file(path, stereo, 48000, 2));
    ProgramRun r = analyse(path);
    EXPECT_EQ(r.out, padded(path) + " : 48000 Hz 2ch 2.50s -> 16k mono 2.50s, 1 win\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);

    std::vector<float> mono(22050 * 9, 0.1f);  // 9 s: four windows, no loop padding
    const std::string nine = dir.file("nine.wav");
    ASSERT_TRUE(test_support::write_sound_file(nine, mono, 22050, 1));
    r = analyse(nine, {"--details"});
    EXPECT_EQ(r.out.substr(0, r.out.find("  norm w0")),
              "File        : " + nine +
                  "\n"
                  "  source    : 22050 Hz, 1 ch, 9.000 s\n"
                  "  resampled : 16000 Hz mono, 9.000 s\n"
                  "  framing   : 4 window(s) of 64000 samples (4.0 s), hop 32000 (2.0 s)\n");
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(FrontEnd, DetailedBlockWithoutVerdict) {
    ProgramRun r = analyse(clip, {"--details"});
    EXPECT_EQ(r.out, "File        : " + clip +
                         "\n"
                         "  source    : 16000 Hz, 1 ch, 0.500 s\n"
                         "  resampled : 16000 Hz mono, 0.500 s\n"
                         "  framing   : 1 window(s) of 64000 samples (4.0 s), hop 32000 (2.0 s)  [loop-padded]\n"
                         "  norm w0   : mean +0.00e+00, std 1.00000  (target ~0 / ~1)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(FrontEnd, TooLongIsProcessedWithItsOwnLines) {
    ProgramRun r = analyse(clip, {"--max-seconds", "0.25"});
    EXPECT_EQ(r.out, padded(clip) + " : TOO_LONG  (src 0.5 s > --max-seconds 0.25 (0 disables))\n");
    EXPECT_EQ(r.exit_code, 0);
    r = analyse(clip, {"--max-seconds", "0.25", "--details"});
    EXPECT_EQ(r.out, "File        : " + clip + "\n  TOO_LONG  : src 0.5 s > --max-seconds 0.25 (0 disables)\n");
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(FrontEnd, FailuresPrintOneLineInBothModes) {
    const std::string text = dir.file("notes.wav");
    std::ofstream(text) << "not a sound file at all\n";
    ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);  // nobody writes: opening it would block
    const struct {
        std::string path;
        std::string status_and_reason;
    } cases[] = {
        {text, "UNSUPPORTED  (no decoder for this content (text \"not a sound file\"))"},
        {dir.file("missing.wav"), "UNREADABLE  (cannot open file: No such file or directory)"},
        {dir.file("fifo.wav"), "UNREADABLE  (not a regular file (FIFO))"},
        {"/dev/null", "UNREADABLE  (not a regular file (character device))"},
        {"/dev/zero", "UNREADABLE  (not a regular file (character device))"},
    };
    for (const auto& c : cases) {
        for (bool details : {false, true}) {
            SCOPED_TRACE(c.path + (details ? " --details" : ""));
            ProgramRun r =
                analyse(c.path, details ? std::vector<std::string>{"--details"} : std::vector<std::string>{});
            EXPECT_EQ(r.out, padded(c.path) + " : " + c.status_and_reason + "\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.exit_code, 1);
        }
    }
}

TEST_F(FrontEnd, DumpWritesTheSixteenKilohertzSignalBesideTheInput) {
    ProgramRun r = analyse(clip, {"--dump"});
    EXPECT_EQ(r.out, padded(clip) + " : 16000 Hz 1ch 0.50s -> 16k mono 0.50s, 1 win  [dumped]\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);

    const std::string dump = dir.file("clip_16k.wav");
    SF_INFO info{};
    SNDFILE* f = sf_open(dump.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    std::vector<short> pcm(9000);
    ASSERT_EQ(sf_readf_short(f, pcm.data(), 9000), 8000);
    sf_close(f);
    for (size_t i = 0; i < 8000; ++i) ASSERT_EQ(pcm[i], i % 2 == 0 ? 8192 : -8192) << i;  // 0.25 x 32767, rounded

    r = analyse(clip, {"--dump", "--details"});
    EXPECT_EQ(r.out.substr(r.out.find("  norm w0")),
              "  norm w0   : mean +0.00e+00, std 1.00000  (target ~0 / ~1)\n"
              "  dump      : " +
                  dump + "\n");
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(FrontEnd, DumpThatCannotBeWrittenIsReportedAndTheFileStillCounts) {
    const std::string blocked = dir.file("clip_16k.wav");
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);  // a directory where the dump would go
    ProgramRun r = analyse(clip, {"--dump"});
    EXPECT_EQ(r.out, padded(clip) + " : 16000 Hz 1ch 0.50s -> 16k mono 0.50s, 1 win\n");
    EXPECT_EQ(r.err, "[dump] Cannot write: " + blocked + "\n");
    EXPECT_EQ(r.exit_code, 0);

    r = analyse(clip, {"--dump", "--details"});
    EXPECT_EQ(r.out.find("  dump"), std::string::npos);
    EXPECT_EQ(r.err, "[dump] Cannot write: " + blocked + "\n");
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
