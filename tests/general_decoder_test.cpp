// The general decoder (FFmpeg) on files made at test time from one speech recording: the samples of
// ffmpeg's own decode, the 16 kHz signal of ffmpeg's within what the two resamplers differ by, the
// detector's score close, the first audio stream, the length limits, every refusal with its reason,
// and the plugin's load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/general_decoder.h"
#include "pipeline/resampler.h"
#include "pipeline/windowing.h"
#include "platform/file_descriptor.h"
#include "runtime/detector.h"
#include "support/decode_file.h"
#include "support/general_fixtures.h"
#include "support/length_lies.h"
#include "support/runtime_fixtures.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

using test_support::ffmpeg_signal;
using test_support::general_fixtures;
using test_support::make_general_fixture;

struct Decoded {
    bool ok = false;
    DecodedAudio audio;
    std::string outcome;  // "OK" or the status word, then the reason
};

Decoded decode(const std::string& path, double max_seconds = 0) {
    Decoded d;
    DecodeRefusal refusal{};
    std::string reason;
    d.ok = test_support::decode_file(path, max_seconds, d.audio, refusal, reason);
    d.outcome = (d.ok ? std::string("OK") : std::string(status_word(status_of(refusal)))) + " " + reason;
    return d;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The largest difference and the difference's RMS relative to the reference's.
struct Difference {
    double largest = 0;
    double relative_rms = 0;
};

Difference difference(const std::vector<float>& ours, const std::vector<float>& theirs) {
    Difference d;
    double squares = 0, reference = 0;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        const double e = static_cast<double>(ours[i]) - theirs[i];
        d.largest = std::max(d.largest, std::fabs(e));
        squares += e * e;
        reference += static_cast<double>(theirs[i]) * theirs[i];
    }
    d.relative_rms = reference > 0 ? std::sqrt(squares / reference) : 0;
    return d;
}

// The file's score as the program forms it: the largest P(fake) over the model's windows.
double file_score(const Detector& model, const std::vector<float>& signal) {
    const int64_t window = model.wiring().window_samples;
    const FramePlan plan =
        plan_windows(signal.size(), static_cast<uint64_t>(window), static_cast<uint64_t>(window / 2));
    double score = 0;
    for (size_t k = 0; k < plan.starts.size(); ++k) {
        std::vector<float> samples = extract_window(signal, plan, k);
        float p = -1;
        std::string error;
        EXPECT_TRUE(model.score_window(samples.data(), samples.size(), p, error)) << error;
        score = std::max(score, static_cast<double>(p));
    }
    return score;
}

// What the two resamplers differ by, measured on these files: Kestrivo's windowed sinc and FFmpeg's
// default filter treat the band near the lower rate's Nyquist frequency differently. Largest difference
// 6.8e-3 and relative RMS 5.4e-3 from 8 kHz, 8.2e-4 and 2.7e-4 from 32 and 48 kHz.
constexpr double resampler_largest = 1e-2;
constexpr double resampler_relative_rms = 1e-2;
// The bundled detector's score on the two 16 kHz signals: within 1e-2 from 32 and 48 kHz (measured
// 5.1e-3 at most, on Opus), within 5e-2 from 8 kHz (measured 2.8e-2 on GSM), where the resamplers differ
// most. The detector reads log power up to 8 kHz, so it sees how each resampler leaves the empty band
// above a low source rate's Nyquist frequency.
double score_tolerance(uint32_t source_rate) { return source_rate < 16000 ? 5e-2 : 1e-2; }

class EveryFormat : public testing::TestWithParam<size_t> {};

// Each format, against ffmpeg on the same file: at the source rate the same samples bit for bit (the
// same decoder, and the same fold for a mono stream; a stereo one is folded to the channels' mean, as
// every decoder here folds: see StereoFoldsToTheChannelsMean); at 16 kHz the same length, the same
// samples where no conversion is needed, and within the resamplers' difference where one is, with the
// bundled detector's scores of the two signals close.
TEST_P(EveryFormat, DecodesAsFfmpegDoesAndDiffersOnlyByTheResampler) {
    const test_support::GeneralFixture& fixture = general_fixtures()[GetParam()];
    TempDir dir;
    const std::string path = dir.file(fixture.file);
    ASSERT_TRUE(make_general_fixture(fixture, path));
    const Decoded d = decode(path);
    ASSERT_TRUE(d.ok) << d.outcome;
    const std::string fold = d.audio.channels == 2 ? "-af 'pan=mono|c0=0.5*c0+0.5*c1'" : "-ac 1";
    EXPECT_EQ(d.audio.samples, ffmpeg_signal(path, fold));

    std::vector<float> ours;
    ASSERT_TRUE(resample_to_16k(d.audio.samples, d.audio.sample_rate, ours));
    const std::vector<float> theirs = ffmpeg_signal(path, fold + " -ar 16000");
    ASSERT_EQ(ours.size(), theirs.size());
    if (d.audio.sample_rate == 16000) {
        EXPECT_EQ(ours, theirs);
        return;  // the same signal scores the same
    }
    const Difference e = difference(ours, theirs);
    EXPECT_LE(e.largest, resampler_largest) << d.audio.sample_rate << " Hz";
    EXPECT_LE(e.relative_rms, resampler_relative_rms) << d.audio.sample_rate << " Hz";
    std::string error;
    testing::internal::CaptureStderr();
    const std::unique_ptr<Detector> model =
        open_test_detector(std::string(KESTRIVO_BUILD_DIR) + "/detector.onnx", "", true, 0, error);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(model) << error;
    EXPECT_NEAR(file_score(*model, ours), file_score(*model, theirs), score_tolerance(d.audio.sample_rate));
}

std::string fixture_name(const testing::TestParamInfo<size_t>& info) {
    std::string name = general_fixtures()[info.param].file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(GeneralDecoder, EveryFormat, testing::Range(size_t{0}, general_fixtures().size()),
                         fixture_name);

// A stereo stream's fold is its channels' mean, as in every decoder here; ffmpeg's own `-ac 1` is the
// channels' sum over sqrt(2), the mean times sqrt(2).
TEST(GeneralDecoder, StereoFoldsToTheChannelsMean) {
    TempDir dir;
    const std::string path = dir.file("stereo.m4a");
    ASSERT_TRUE(
        run("ffmpeg -nostdin -y -f lavfi -i sine=f=300:d=1 -f lavfi -i sine=f=700:d=1 -filter_complex "
            "'[0][1]amerge=inputs=2' -c:a aac '" +
            path + "'"));
    const Decoded d = decode(path);
    ASSERT_TRUE(d.ok) << d.outcome;
    ASSERT_EQ(d.audio.channels, 2);
    const std::vector<float> mean = ffmpeg_signal(path, "-af 'pan=mono|c0=0.5*c0+0.5*c1'");
    EXPECT_EQ(d.audio.samples, mean);
    const std::vector<float> ac1 = ffmpeg_signal(path, "-ac 1");
    ASSERT_EQ(ac1.size(), mean.size());
    for (size_t i = 0; i < mean.size(); i += 997) EXPECT_NEAR(ac1[i], mean[i] * std::sqrt(2.0), 1e-6) << i;
}

// A file with two audio streams gives its first, whichever it is; one without any is refused.
TEST(GeneralDecoder, TheFirstAudioStreamOrNone) {
    TempDir dir;
    const std::string video = "-f lavfi -i color=c=gray:s=32x32:r=5:d=3 ";
    const std::string speech = "-i '" + test_support::general_speech + "' ";
    const std::string tone = "-f lavfi -i sine=f=440:d=3 ";
    const std::string codecs = "-c:v mpeg4 -c:a libopus ";
    ASSERT_TRUE(run("ffmpeg -nostdin -y " + video + speech + tone + "-map 0 -map 1 -map 2 " + codecs + "'" +
                    dir.file("speech_first.mkv") + "'"));
    ASSERT_TRUE(run("ffmpeg -nostdin -y " + video + speech + tone + "-map 0 -map 2 -map 1 " + codecs + "'" +
                    dir.file("tone_first.mkv") + "'"));
    ASSERT_TRUE(run("ffmpeg -nostdin -y " + video + "-c:v mpeg4 '" + dir.file("silent.mp4") + "'"));
    ASSERT_TRUE(run("ffmpeg -nostdin -y " + video + "-c:v mpeg4 '" + dir.file("silent.mkv") + "'"));

    const Decoded speech_first = decode(dir.file("speech_first.mkv"));
    const Decoded tone_first = decode(dir.file("tone_first.mkv"));
    ASSERT_TRUE(speech_first.ok && tone_first.ok) << speech_first.outcome << tone_first.outcome;
    EXPECT_EQ(speech_first.audio.samples, ffmpeg_signal(dir.file("speech_first.mkv"), "-ac 1"));
    EXPECT_EQ(tone_first.audio.samples, ffmpeg_signal(dir.file("tone_first.mkv"), "-ac 1"));
    EXPECT_EQ(speech_first.audio.samples, decode(dir.file("speech_first.mkv")).audio.samples);
    EXPECT_NE(speech_first.audio.samples, tone_first.audio.samples);
    for (const char* silent : {"silent.mp4", "silent.mkv"})
        EXPECT_EQ(decode(dir.file(silent)).outcome, "UNSUPPORTED no audio stream") << silent;
}

// What is refused, and why: containers that would open other files, an image, a codec outside the
// list, a rate above the limit, samples that are not numbers, a damaged container.
TEST(GeneralDecoder, RefusalsNameWhatWasFound) {
    TempDir dir;
    ASSERT_TRUE(make_general_fixture(general_fixtures()[3], dir.file("speech.m4a")));
    std::ofstream(dir.file("list.m3u8"))
        << "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nspeech.m4a\n#EXT-X-ENDLIST\n";
    std::ofstream(dir.file("list.ffconcat")) << "ffconcat version 1.0\nfile speech.m4a\n";
    ASSERT_TRUE(run("ffmpeg -nostdin -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 '" + dir.file("image.png") + "'"));
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + test_support::general_speech + "' -c:a wavpack '" +
                    dir.file("wavpack.mkv") + "'"));
    ASSERT_TRUE(
        run("ffmpeg -nostdin -y -f lavfi -i sine=r=768000:d=0.1 -c:a pcm_s16le '" + dir.file("768k.mkv") + "'"));
    // Three float samples, the second of them a NaN, in a Matroska file as they are.
    const float nan_samples[] = {0.25f, std::nanf(""), -0.25f};
    std::ofstream(dir.file("nan.f32"), std::ios::binary)
        .write(reinterpret_cast<const char*>(nan_samples), sizeof nan_samples);
    ASSERT_TRUE(run("ffmpeg -nostdin -y -f f32le -ar 16000 -ac 1 -i '" + dir.file("nan.f32") + "' -c:a pcm_f32le '" +
                    dir.file("nan.mkv") + "'"));
    const std::string m4a = test_support::slurp(dir.file("speech.m4a"));
    std::ofstream(dir.file("cut.m4a"), std::ios::binary) << m4a.substr(0, 40);

    const struct {
        const char* file;
        const char* outcome;
    } cases[] = {
        {"list.m3u8", "UNSUPPORTED no decoder for Apple HTTP Live Streaming (hls)"},
        {"list.ffconcat", "UNSUPPORTED no decoder for Virtual concatenation script (concat)"},
        {"image.png", "UNSUPPORTED no decoder for piped png sequence (png_pipe)"},
        {"wavpack.mkv", "UNSUPPORTED audio codec wavpack is not decoded"},
        {"768k.mkv", "UNSUPPORTED sample rate 768000 Hz above the 384000 Hz limit"},
        {"nan.mkv", "UNREADABLE non-finite samples (NaN or infinity) in the audio"},
        {"cut.m4a", "UNREADABLE cannot read the QuickTime / MOV container (moov atom not found)"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(dir.file(c.file)).outcome, c.outcome) << c.file;
}

// --max-seconds holds against the frames decoded, never against a length the container states: a
// file whose stated length lies (the last Ogg page's granule or Matroska's Duration rewritten to two
// hours or more) decodes as the honest file does, whatever the limit, and a file longer than the limit
// stops at it.
TEST(GeneralDecoder, LengthLimitsHoldOnWhatIsDecoded) {
    TempDir dir;
    for (const auto& fixture : general_fixtures()) {
        const std::string file = fixture.file;
        if (file == "aac.m4a" || file == "adts.aac" || file == "opus.opus") {
            ASSERT_TRUE(make_general_fixture(fixture, dir.file(file)));
        }
    }
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + test_support::general_speech + "' -c:a libopus -write_crc32 0 '" +
                    dir.file("honest.mkv") + "'"));
    const auto lie = [&](const std::string& from, const std::string& to, auto restate) {
        std::string bytes = test_support::slurp(dir.file(from));
        ASSERT_TRUE(restate(bytes)) << to;
        std::ofstream(dir.file(to), std::ios::binary | std::ios::trunc) << bytes;
    };
    // Opus's granule counts 48 kHz frames, its 312-frame pre-skip included.
    lie("opus.opus", "granule.opus",
        [](std::string& b) { return test_support::restate_last_ogg_granule(b, 7200ull * 48000 + 312); });
    lie("honest.mkv", "duration.mkv", [](std::string& b) { return test_support::restate_matroska_duration(b, 7.2e6); });
    lie("honest.mkv", "beyond_budget.mkv",
        [](std::string& b) { return test_support::restate_matroska_duration(b, 1e8); });

    const struct {
        const char* file;
        double max_seconds;
        const char* outcome;
        const char* decodes_as;  // the honest file whose samples it must give, or null
    } cases[] = {
        {"granule.opus", 3600, "OK ", "opus.opus"},
        {"granule.opus", 0, "OK ", "opus.opus"},
        {"granule.opus", 5, "TOO_LONG src >= 5 s > --max-seconds 5 (0 disables)", nullptr},
        {"duration.mkv", 3600, "OK ", "honest.mkv"},
        {"duration.mkv", 0, "OK ", "honest.mkv"},
        {"beyond_budget.mkv", 0, "OK ", "honest.mkv"},
        {"beyond_budget.mkv", 5, "TOO_LONG src >= 5 s > --max-seconds 5 (0 disables)", nullptr},
        {"aac.m4a", 5, "TOO_LONG src >= 5 s > --max-seconds 5 (0 disables)", nullptr},
        {"opus.opus", 5, "TOO_LONG src >= 5 s > --max-seconds 5 (0 disables)", nullptr},
        {"adts.aac", 5, "TOO_LONG src >= 5 s > --max-seconds 5 (0 disables)", nullptr},
        {"aac.m4a", 8, "OK ", nullptr},
        {"opus.opus", 8, "OK ", nullptr},
        {"adts.aac", 8, "OK ", nullptr},
        {"adts.aac", 0, "OK ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.max_seconds));
        const Decoded d = decode(dir.file(c.file), c.max_seconds);
        EXPECT_EQ(d.outcome, c.outcome);
        if (c.decodes_as != nullptr) {
            const Decoded honest = decode(dir.file(c.decodes_as), c.max_seconds);
            // The true end trims the last packet's padding; a later stated end keeps it (under 20 ms).
            ASSERT_GE(d.audio.samples.size(), honest.audio.samples.size());
            EXPECT_LT(d.audio.samples.size(), honest.audio.samples.size() + 960);
            EXPECT_TRUE(std::equal(honest.audio.samples.begin(), honest.audio.samples.end(), d.audio.samples.begin()));
        }
    }
}

// The program's verdict on a short AI clip is the same whether its Ogg or Matroska file states its true
// length or two hours, under the default limit and with the limit off.
TEST(GeneralDecoder, LengthLiesGetTheHonestFilesVerdict) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("in"));
    const std::string clip = std::string(KESTRIVO_FIXTURES) + "/speech/short_16000hz.wav";
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + clip + "' -c:a libopus -b:a 32k '" + dir.file("in/honest.opus") + "'"));
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + clip + "' -c:a libopus -write_crc32 0 '" + dir.file("in/honest.mkv") +
                    "'"));
    std::string opus = test_support::slurp(dir.file("in/honest.opus"));
    std::string mkv = test_support::slurp(dir.file("in/honest.mkv"));
    ASSERT_TRUE(test_support::restate_last_ogg_granule(opus, 7200ull * 48000 + 312));
    ASSERT_TRUE(test_support::restate_matroska_duration(mkv, 7.2e6));
    std::ofstream(dir.file("in/lying.opus"), std::ios::binary) << opus;
    std::ofstream(dir.file("in/lying.mkv"), std::ios::binary) << mkv;

    for (const char* limit : {"3600", "0"}) {
        SCOPED_TRACE(limit);
        const ProgramRun r = test_support::run_program({dir.file("in"), "--max-seconds", limit});
        EXPECT_EQ(r.exit_code, 2) << r.out;  // AI found
        for (const char* name : {"honest.opus", "lying.opus", "honest.mkv", "lying.mkv"}) {
            const size_t at = r.out.find(dir.file(std::string("in/") + name));
            ASSERT_NE(at, std::string::npos) << name << "\n" << r.out;
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_NE(line.find(" : AI    P(fake)="), std::string::npos) << line;
        }
    }
}

// A chained Ogg Opus file (a mono voice, then a 5.1 one, then mono again, as `cat` joins them) is
// decoded whole: its samples are each link's own, one after another.
TEST(GeneralDecoder, EveryLinkOfAChainedOggStream) {
    TempDir dir;
    const std::string& speech = test_support::general_speech;
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + speech + "' -c:a libopus -ac 1 '" + dir.file("mono.opus") + "'"));
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + speech + "' -t 3 -af 'pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0' "
                    "-c:a libopus -mapping_family 1 '" + dir.file("surround.opus") + "'"));
    const std::string mono = test_support::slurp(dir.file("mono.opus"));
    std::ofstream(dir.file("chained.opus"), std::ios::binary)
        << mono + test_support::slurp(dir.file("surround.opus")) + mono;
    const Decoded first = decode(dir.file("mono.opus")), second = decode(dir.file("surround.opus"));
    ASSERT_TRUE(first.ok && second.ok);
    ASSERT_EQ(second.audio.channels, 6);
    std::vector<float> expected = first.audio.samples;
    expected.insert(expected.end(), second.audio.samples.begin(), second.audio.samples.end());
    expected.insert(expected.end(), first.audio.samples.begin(), first.audio.samples.end());
    const Decoded chained = decode(dir.file("chained.opus"));
    ASSERT_TRUE(chained.ok) << chained.outcome;
    EXPECT_EQ(chained.audio.channels, 1);  // the first link's
    EXPECT_EQ(chained.audio.samples.size(), expected.size());
    EXPECT_TRUE(chained.audio.samples == expected);
    // The limit counts every link: 7.1 + 3 s pass 10 s.
    EXPECT_EQ(decode(dir.file("chained.opus"), 10).outcome, "TOO_LONG src >= 10 s > --max-seconds 10 (0 disables)");

    // Each link costs a demuxer and a decoder: 1024 links are decoded, more are refused.
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + speech + "' -t 0.05 -c:a libopus '" + dir.file("short.opus") + "'"));
    const std::string link = test_support::slurp(dir.file("short.opus"));
    std::string links;
    for (int i = 0; i < 1024; ++i) links += link;
    std::ofstream(dir.file("1024.opus"), std::ios::binary) << links;
    std::ofstream(dir.file("1025.opus"), std::ios::binary) << links + link;
    const Decoded most = decode(dir.file("1024.opus"));
    EXPECT_TRUE(most.ok) << most.outcome;
    EXPECT_EQ(most.audio.frames, 1024 * decode(dir.file("short.opus")).audio.frames);
    EXPECT_EQ(decode(dir.file("1025.opus")).outcome, "UNSUPPORTED chained Ogg stream of 1025 links (more than 1024)");
}

// A failed load of the plugin is not kept for the rest of the process: with no descriptor free, a file
// is UNSUPPORTED with the loader's reason; once descriptors are free again, the next file decodes.
TEST(GeneralDecoder, AFailedPluginLoadIsTriedAgain) {
    // The check runs in a process of its own, started afresh, where the plugin is not loaded yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    ASSERT_TRUE(make_general_fixture(general_fixtures()[0], dir.file("speech.opus")));
    const auto decode_without_and_with_descriptors = [&] {
        FileDescriptor file;
        std::string error;
        if (open_regular_file(dir.file("speech.opus"), file, error) != OpenOutcome::opened) std::_Exit(3);
        rlimit before{};
        getrlimit(RLIMIT_NOFILE, &before);
        // The lowest free descriptor becomes the limit, so no descriptor can be had.
        const int lowest_free = fcntl(0, F_DUPFD, 0);
        close(lowest_free);
        const rlimit none{static_cast<rlim_t>(lowest_free), before.rlim_max};
        setrlimit(RLIMIT_NOFILE, &none);
        DecodedAudio audio;
        DecodeRefusal refusal{};
        std::string reason;
        const bool first = decode_general(file.get(), 0, audio, refusal, reason);
        setrlimit(RLIMIT_NOFILE, &before);
        std::fprintf(stderr, "first: %s\n", reason.c_str());
        if (first || refusal != DecodeRefusal::unsupported ||
            reason.find("libkestrivo-ffmpeg.so beside the program cannot be loaded (") == std::string::npos ||
            reason.find("Too many open files)") == std::string::npos)
            std::_Exit(1);
        const bool second = decode_general(file.get(), 0, audio, refusal, reason);
        std::fprintf(stderr, "second: %s, %llu frames\n", reason.c_str(), static_cast<unsigned long long>(audio.frames));
        std::_Exit(second && audio.frames > 0 ? 0 : 2);
    };
    EXPECT_EXIT(decode_without_and_with_descriptors(), testing::ExitedWithCode(0), "");
}

// The program reads the new formats in a folder walk, in any letter case, and nothing of FFmpeg's
// reaches its output; without the plugin beside it, it refuses them and says why, and still reads WAV.
TEST(GeneralDecoder, TheProgramWithAndWithoutThePlugin) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("in"));
    ASSERT_TRUE(make_general_fixture(general_fixtures()[0], dir.file("in/Note.OPUS")));
    ASSERT_TRUE(make_general_fixture(general_fixtures()[3], dir.file("in/memo.m4a")));
    ASSERT_TRUE(run("ffmpeg -nostdin -y -i '" + test_support::general_speech + "' -c:a pcm_s16le '" +
                    dir.file("in/speech.wav") + "'"));
    // The console pads a name to 40 characters before its status.
    auto line = [&](const char* name, const std::string& rest) {
        const std::string path = dir.file(std::string("in/") + name);
        return path + std::string(path.size() < 40 ? 40 - path.size() : 0, ' ') + " : " + rest + "\n";
    };
    const ProgramRun with = test_support::run_program({dir.file("in"), "--preproc", "--no-vad"});
    EXPECT_EQ(with.err, "");
    EXPECT_NE(with.out.find(line("Note.OPUS", "48000 Hz 1ch 7.10s -> 16k mono 7.10s, 3 win")), std::string::npos)
        << with.out;
    EXPECT_NE(with.out.find(line("memo.m4a", "16000 Hz 1ch 7.10s -> 16k mono 7.10s, 3 win")), std::string::npos)
        << with.out;

    const std::string alone = dir.file("alone");
    std::filesystem::create_directory(alone);
    std::filesystem::copy_file(KESTRIVO_EXE, alone + "/kestrivo");
    const ProgramRun without =
        test_support::run_program({dir.file("in"), "--preproc", "--no-vad"}, {}, alone + "/kestrivo");
    EXPECT_NE(without.out.find(line("memo.m4a",
                                    "UNSUPPORTED  (no decoder for this content (bytes 00 00 00 1C 66 74 "
                                    "79 70): libkestrivo-ffmpeg.so beside the program cannot be loaded (" +
                                    alone + "/libkestrivo-ffmpeg.so: cannot open shared object file: No such "
                                            "file or directory))")),
              std::string::npos)
        << without.out;
    EXPECT_NE(without.out.find(line("speech.wav", "16000 Hz 1ch 7.10s -> 16k mono 7.10s, 3 win")), std::string::npos)
        << without.out;
}

}  // namespace
