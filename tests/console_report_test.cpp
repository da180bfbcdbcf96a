#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "report/console_report.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

template <typename Print>
std::string capture(Print print) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    print(f);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

FileResult preproc_result() {
    FileResult r;
    r.status = Status::preproc;
    r.src_sr = 44100;
    r.src_channels = 2;
    r.src_seconds = 3.0;
    r.out_seconds = 3.0;
    r.windows = 1;
    r.window_samples = 64000;
    r.hop_samples = 32000;
    r.loop_padded = true;
    r.norm_w0_mean = 1.5e-9;
    r.norm_w0_std = 0.99999;
    return r;
}

TEST(ConsoleReport, OneLineShapes) {
    FileResult r = preproc_result();
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_line(f, "a.wav", r); }),
              "a.wav                                    : 44100 Hz 2ch 3.00s -> 16k mono 3.00s, 1 win\n");

    r.vad_ran = true;
    r.speech_s = 1.28;
    r.speech_ratio = 0.4266;
    r.dumped = true;
    r.status = Status::real;
    r.p_fake = 0.12345;
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_line(f, "a.wav", r); }),
              "a.wav                                    : REAL  P(fake)=0.123   [16k mono 3.00s, 1 win]"
              "  [speech 1.28s 43%]  [dumped]\n");

    r.status = Status::no_speech;
    r.reason = "speech 0.10s < 0.50s min (3/93 chunks)";
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_line(f, "a.wav", r); }),
              "a.wav                                    : NO_SPEECH  (speech 0.10s < 0.50s min (3/93 chunks))"
              "  [dumped]\n");

    FileResult too_long;
    too_long.status = Status::too_long;
    too_long.reason = "src 7200.0 s > --max-seconds 3600 (0 disables)";
    const std::string long_name(45, 'n');
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_line(f, long_name, too_long); }),
              long_name + " : TOO_LONG  (src 7200.0 s > --max-seconds 3600 (0 disables))\n");
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_details(f, "x.wav", too_long, AnalysisSettings{}, false); }),
              "File        : x.wav\n  TOO_LONG  : src 7200.0 s > --max-seconds 3600 (0 disables)\n");
}

TEST(ConsoleReport, FailureLine) {
    FileResult r;
    r.status = Status::unreadable;
    r.reason = "not a RIFF/WAVE container";
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_failure(f, "b.wav", r); }),
              "b.wav                                    : UNREADABLE  (not a RIFF/WAVE container)\n");
}

TEST(ConsoleReport, PreprocDetailsHaveNoVerdictLine) {
    FileResult r = preproc_result();
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_details(f, "a.wav", r, AnalysisSettings{}, false); }),
              "File        : a.wav\n"
              "  source    : 44100 Hz, 2 ch, 3.000 s\n"
              "  resampled : 16000 Hz mono, 3.000 s\n"
              "  framing   : 1 window(s) of 64000 samples (4.0 s), hop 32000 (2.0 s)  [loop-padded]\n"
              "  norm w0   : mean +1.50e-09, std 0.99999  (target ~0 / ~1)\n");
}

// The framing line shows the loaded model's own window, and the normalisation line never shows figures
// that were not applied.
TEST(ConsoleReport, FramingAndNormalisationFollowTheModel) {
    FileResult r = preproc_result();
    r.windows = 3;
    r.window_samples = 64600;
    r.hop_samples = 32300;
    r.loop_padded = false;
    r.normalized = false;
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_details(f, "a.wav", r, AnalysisSettings{}, false); }),
              "File        : a.wav\n"
              "  source    : 44100 Hz, 2 ch, 3.000 s\n"
              "  resampled : 16000 Hz mono, 3.000 s\n"
              "  framing   : 3 window(s) of 64600 samples (4.0375 s), hop 32300 (2.01875 s)\n"
              "  norm w0   : off (the model's sidecar sets do_normalize false; windows go in as resampled)\n");
    r.window_samples = 1;
    r.hop_samples = 1;
    const std::string one =
        capture([&](std::FILE* f) { print_file_details(f, "a.wav", r, AnalysisSettings{}, false); });
    EXPECT_NE(one.find("of 1 samples (0.0000625 s), hop 1 (0.0000625 s)"), std::string::npos) << one;
}

TEST(ConsoleReport, DynamicScoredDetailsWithSpeechAndDump) {
    FileResult r = preproc_result();
    r.status = Status::ai;
    r.p_fake = 0.9;
    r.native_length = true;
    r.loop_padded = false;
    r.windows = 34;
    r.window_scores.assign(34, WindowScore{0.0, 0.1, 0.5f, 1.0});
    r.vad_ran = true;
    r.vad_chunks = 93;
    r.vad_speech_chunks = 40;
    r.speech_s = 1.28;
    r.speech_ratio = 40.0 / 93.0;
    r.vad_p_head = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    r.vad_p_head_count = 6;
    r.dumped = true;
    r.dump_path = "a_16k.wav";
    AnalysisSettings options;
    options.threshold = 0.7f;
    std::string segs;
    for (int i = 0; i < 32; ++i) segs += " 0.5000";
    EXPECT_EQ(capture([&](std::FILE* f) { print_file_details(f, "a.wav", r, options, false); }),
              "File        : a.wav\n"
              "  source    : 44100 Hz, 2 ch, 3.000 s\n"
              "  resampled : 16000 Hz mono, 3.000 s\n"
              "  engine    : native-length (dynamic input; non-overlapping segments)\n"
              "  framing   : 34 native segment(s)\n"
              "  norm w0   : mean +1.50e-09, std 0.99999  (target ~0 / ~1)\n"
              "  vad       : speech 1.28 s / 3.00 s (43%), 40/93 chunks >= 0.50\n"
              "  vad p0-5  : 0.1000 0.2000 0.3000 0.4000 0.5000 0.6000\n"
              "  seg P(fake):" +
                  segs +
                  " ... (+2 more)\n"
                  "  verdict   : AI   P(fake)=0.9000  (threshold 0.70, MAX over 34 segment(s))\n"
                  "  dump      : a_16k.wav\n");
}

}  // namespace
