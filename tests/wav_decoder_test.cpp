// The WAV-family decoder: codings, channel folding, exact 16-bit values and the source-length limit.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio/wav_decoder.h"
#include "support/decode_file.h"
#include "support/run_program.h"
#include "support/status_printing.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;
using test_support::write_sound_file;

// Outcome of one decode. The strings start as "unset" so that a reason the decoder leaves
// untouched cannot pass for the empty reason a success must give.
struct Decoded {
    bool ok = false;
    DecodedAudio audio;
    std::string status = "unset";
    std::string reason = "unset";
};

// The refusal becomes a status word only when the decode fails; on success it carries no meaning,
// so the status is set to "OK" here.
Decoded decode(const std::string& path, double max_seconds = 3600.0) {
    Decoded d;
    DecodeRefusal refusal{};
    d.ok = test_support::decode_file_with(decode_wav, path, max_seconds, d.audio, refusal, d.reason);
    d.status = d.ok ? "OK" : status_word(status_of(refusal));
    return d;
}

// Two different tones, interleaved left/right.
std::vector<float> stereo_tones(size_t frames, int rate) {
    // The tones differ in frequency, amplitude and phase, so a decoder that dropped one channel or
    // counted it twice would miss the expected mix.
    std::vector<float> v(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        v[2 * i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 220 * t));
        v[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 330 * t + 1.0));
    }
    return v;
}

// The folding rule written out on its own: channel sum in double, times the reciprocal, rounded once.
std::vector<float> fold_reference(const std::vector<float>& interleaved, unsigned channels) {
    std::vector<float> mono(interleaved.size() / channels);
    // For three channels 1.0 / 3 is itself rounded, so multiplying by it can give a different last
    // bit than dividing the sum by 3. The bitwise test below depends on this choice.
    const double r = 1.0 / channels;
    for (size_t i = 0; i < mono.size(); ++i) {
        double s = 0.0;
        for (unsigned c = 0; c < channels; ++c) s += interleaved[i * channels + c];
        mono[i] = static_cast<float>(s * r);
    }
    return mono;
}

// Takes 16-bit integers directly, so no float scaling on the way into the file can shift a value.
bool write_shorts(const std::string& path, const std::vector<short>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const bool ok = sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                    static_cast<sf_count_t>(samples.size());
    return sf_close(f) == 0 && ok;
}

TEST(WavDecoder, EveryCodingOfTheLibraryDecodesToMonoCloseToTheSource) {
    // The tolerances follow the resolution of the coding. A 16-bit step is 1/32768, about 3.1e-5,
    // so 1e-4 leaves about three steps; an 8-bit step is 1/128, about 7.8e-3, which fits within
    // 1e-2. Float files store the source samples themselves, so their fold must match with no
    // error at all.
    const struct {
        const char* name;
        int format;
        double tolerance;
        bool block_padded = false;  // ADPCM ends on a whole block: a few extra frames of silence
    } codings[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1e-4},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1e-6},
        {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1e-7},
        {"pcmu8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1e-2},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1e-7},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 2e-2},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 2e-2},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1e-1, true},
        {"msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1e-2, true},
        {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1e-4},
        {"extensible_float.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0.0},
        {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1e-4},
        {"wave64.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1e-4},
        {"clip.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1e-4},
    };
    TempDir dir;
    const int rate = 22050;
    const size_t frames = 20000;  // more than one read of the decoder
    const std::vector<float> source = stereo_tones(frames, rate);
    const std::vector<float> expected = fold_reference(source, 2);
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.name);
        const std::string path = dir.file(coding.name);
        ASSERT_TRUE(write_sound_file(path, source, rate, 2, coding.format));
        Decoded d = decode(path);
        ASSERT_TRUE(d.ok) << d.status << " " << d.reason;
        EXPECT_EQ(d.status, "OK");
        EXPECT_EQ(d.reason, "");
        EXPECT_EQ(d.audio.sample_rate, static_cast<uint32_t>(rate));
        EXPECT_EQ(d.audio.channels, 2);
        // Padding may lengthen the result by fewer than 2048 frames but must not shorten it. The
        // comparison below covers the source's frames and ignores the tail.
        if (coding.block_padded) {
            ASSERT_GE(d.audio.samples.size(), frames);
            EXPECT_LT(d.audio.samples.size(), frames + 2048);
        } else {
            ASSERT_EQ(d.audio.samples.size(), frames);
        }
        double worst = 0.0;
        for (size_t i = 0; i < frames; ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(d.audio.samples[i]) - expected[i]));
        EXPECT_LE(worst, coding.tolerance);
    }
}

TEST(WavDecoder, SixteenBitPcmDecodesToSampleOver32768) {
    TempDir dir;
    std::vector<short> pcm{-32768, -32767, -12345, -1, 0, 1, 2, 12345, 32766, 32767};
    // Steps of 97 add 676 values across the whole range, from -32768 to 32707, with varied low
    // bits because 97 is odd. v is an int because a short could not hold the 32804 that ends the
    // loop.
    for (int v = -32768; v <= 32767; v += 97) pcm.push_back(static_cast<short>(v));
    ASSERT_TRUE(write_shorts(dir.file("a.wav"), pcm, 16000));
    Decoded d = decode(dir.file("a.wav"));
    ASSERT_TRUE(d.ok) << d.reason;
    ASSERT_EQ(d.audio.samples.size(), pcm.size());
    EXPECT_EQ(d.audio.channels, 1);
    // Exact equality is fair because a 16-bit integer over 2^15 fits a float's 24-bit significand:
    // -32768 gives -1.0 and 32767 gives 0.999969482421875.
    for (size_t i = 0; i < pcm.size(); ++i) EXPECT_EQ(d.audio.samples[i], pcm[i] / 32768.0f) << pcm[i];
}

TEST(WavDecoder, ChannelsFoldWithTheReciprocalBitForBit) {
    TempDir dir;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const size_t frames = 40000;  // three reads of the decoder

    std::vector<float> three(frames * 3);
    for (float& x : three) x = value(random);
    // Float storage keeps the random values exactly; a 16-bit coding would quantise them and the
    // bitwise comparison would fail.
    ASSERT_TRUE(write_sound_file(dir.file("three.wav"), three, 8000, 3, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    Decoded d = decode(dir.file("three.wav"));
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.audio.channels, 3);
    const std::vector<float> expected = fold_reference(three, 3);
    ASSERT_EQ(d.audio.samples.size(), frames);
    size_t float_sum_differs = 0;
    for (size_t i = 0; i < frames; ++i) {
        // Comparing bits also tells -0.0 from 0.0, which == treats as equal.
        ASSERT_EQ(std::memcmp(&d.audio.samples[i], &expected[i], sizeof(float)), 0) << i;
        // The same fold in float arithmetic, counted where it disagrees with the reference. If it
        // agreed everywhere, this test could not notice a decoder that sums in float.
        const float sum = three[3 * i] + three[3 * i + 1] + three[3 * i + 2];
        if (sum * (1.0f / 3.0f) != expected[i]) ++float_sum_differs;
    }
    EXPECT_GT(float_sum_differs, 0u) << "the data must tell a double sum from a float one";

    std::vector<float> opposites(frames * 2);
    // The inner assignment stores the left sample and yields it; the right one gets its exact
    // negation. The pair cancels without rounding, so the mix must be zero.
    for (size_t i = 0; i < frames; ++i) opposites[2 * i + 1] = -(opposites[2 * i] = value(random));
    ASSERT_TRUE(write_sound_file(dir.file("opp.wav"), opposites, 8000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    d = decode(dir.file("opp.wav"));
    ASSERT_TRUE(d.ok) << d.reason;
    for (float x : d.audio.samples) ASSERT_EQ(x, 0.0f);

    std::vector<float> mono(frames);
    for (float& x : mono) x = value(random);
    ASSERT_TRUE(write_sound_file(dir.file("mono.wav"), mono, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    d = decode(dir.file("mono.wav"));
    ASSERT_TRUE(d.ok) << d.reason;
    ASSERT_EQ(d.audio.samples.size(), frames);
    // One channel means a factor of 1.0, and going from float to double and back loses nothing, so
    // the samples must come out bit for bit as written.
    EXPECT_EQ(std::memcmp(d.audio.samples.data(), mono.data(), frames * sizeof(float)), 0);
}

TEST(WavDecoder, AnnouncedLengthOverTheLimitIsRefusedBeforeDecoding) {
    TempDir dir;
    // One frame over a second: 16001 / 16000 = 1.0000625 s. Against a limit of 1 the reason needs
    // more decimals to show the excess, 1.0001; against 0.5 a single decimal is enough.
    ASSERT_TRUE(write_sound_file(dir.file("over.wav"), std::vector<float>(16001, 0.1f), 16000, 1));
    ASSERT_TRUE(write_sound_file(dir.file("cap.wav"), std::vector<float>(16000, 0.1f), 16000, 1));
    // The smallest limit, 0.00005 s, is 0.8 of a frame at 16000 Hz. Rounding it down to 0 frames
    // must not turn it into the 0 that disables the limit.
    const struct {
        const char* file;
        double max_seconds;
        const char* status;
        const char* reason;
    } cases[] = {
        {"over.wav", 1.0, "TOO_LONG", "src 1.0001 s > --max-seconds 1 (0 disables)"},
        {"over.wav", 0.5, "TOO_LONG", "src 1.0 s > --max-seconds 0.5 (0 disables)"},
        {"cap.wav", 1.0, "OK", ""},   // exactly the cap passes
        {"over.wav", 0.0, "OK", ""},  // 0 disables the limit
        // A positive limit is never "no limit": below one frame it allows none.
        {"over.wav", 0.00005, "TOO_LONG", "src 1.0 s > --max-seconds 5e-05 (0 disables)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.max_seconds));
        Decoded d = decode(dir.file(c.file), c.max_seconds);
        EXPECT_EQ(d.ok, std::string(c.status) == "OK");
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.reason, c.reason);
    }
}

// Float samples that are not numbers are refused at decode, whatever channel holds them: a NaN or an
// infinity would otherwise reach the detector and end as a failed score.
TEST(WavDecoder, NonFiniteSamplesAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    // In the stereo case the first frame is finite and the second holds infinity and minus
    // infinity, whose sum is NaN, so checking the opening frame alone would miss it.
    const struct {
        const char* name;
        std::vector<float> samples;
        int channels;
    } cases[] = {
        {"nan.wav", {0.1f, std::numeric_limits<float>::quiet_NaN(), 0.1f}, 1},
        {"inf.wav", {0.1f, 0.2f, inf}, 1},
        {"minus_inf.wav", {-inf, 0.2f, 0.3f}, 1},
        {"opposite_infinities.wav", {0.1f, 0.1f, inf, -inf}, 2},  // folds to NaN
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_sound_file(dir.file(c.name), c.samples, 16000, c.channels, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        Decoded d = decode(dir.file(c.name));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.status, "UNREADABLE");
        EXPECT_EQ(d.reason, "non-finite samples (NaN or infinity) in the audio");
        // The program hands decoded pieces on as they come instead of keeping them: the same refusal.
        const ProgramRun run = test_support::run_program({dir.file(c.name), "--preproc", "--no-vad"});
        EXPECT_NE(run.out.find(": UNREADABLE  (non-finite samples (NaN or infinity) in the audio)"), std::string::npos)
            << run.out;
    }
}

// Rates above 384 kHz are refused whatever the length; 2^28 frames bound every decode, also when
// --max-seconds is 0 (a sparse 8-bit file announces one frame more without holding it on disk).
TEST(WavDecoder, RateAndFrameBudgetBoundEveryDecode) {
    TempDir dir;
    // Patches the rate into a finished 8000 Hz file, so the library need not agree to write such a
    // rate. The lambda returns void because the ASSERT macros leave through a bare return.
    auto write_with_rate = [&](const std::string& name, uint32_t rate) {
        ASSERT_TRUE(write_sound_file(dir.file(name), std::vector<float>(100, 0.1f), 8000, 1));
        std::string bytes = test_support::slurp(dir.file(name));
        ASSERT_EQ(bytes.substr(12, 4), "fmt ");
        // The rate sits after the 12-byte RIFF header, the chunk's id and size (8 bytes), the
        // format tag and the channel count (4 bytes), hence offset 24, low byte first: 384000 is
        // 0x0005DC00 and is stored as 00 DC 05 00.
        for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>(rate >> (8 * i));
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    };
    write_with_rate("384k.wav", 384000);
    write_with_rate("384k_plus_1.wav", 384001);
    write_with_rate("2g.wav", 2147483647);
    // 268435457 frames at 16000 Hz last 16777.2160625 s, which four decimals show as 16777.2161,
    // just above the budget's 16777.2160.
    const uint32_t frames = (1u << 28) + 1;
    // The explicit length 40 is needed because the literal contains zero bytes. The header
    // describes mono 8-bit audio, so one byte is one frame and the data size equals the frame
    // count.
    std::string header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\x80\x3e\0\0\x01\0\x08\0data", 40);
    for (int i = 0; i < 4; ++i) header += static_cast<char>(frames >> (8 * i));
    // The RIFF size leaves out the file's first 8 bytes: 44 + frames - 8 = frames + 36.
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((frames + 36) >> (8 * i));
    std::ofstream(dir.file("budget.wav"), std::ios::binary) << header;
    // Extending with truncate leaves a hole that reads as zeros, giving the file the full length
    // its header announces.
    ASSERT_EQ(truncate(dir.file("budget.wav").c_str(), off_t{44} + frames), 0);

    // At 2147483647 Hz the 100 frames last about 47 ns, so that refusal cannot come from the
    // length. A limit of 1e9 s must not lift the frame budget either.
    const struct {
        const char* file;
        double max_seconds;
        const char* status;
        const char* reason;
    } cases[] = {
        {"384k.wav", 3600, "OK", ""},
        {"384k_plus_1.wav", 3600, "UNSUPPORTED", "sample rate 384001 Hz above the 384000 Hz limit"},
        {"2g.wav", 3600, "UNSUPPORTED", "sample rate 2147483647 Hz above the 384000 Hz limit"},
        {"2g.wav", 0, "UNSUPPORTED", "sample rate 2147483647 Hz above the 384000 Hz limit"},
        {"budget.wav", 0, "TOO_LONG", "src 16777.2161 s > 16777.2160 s decode budget (268435456 frames at 16000 Hz)"},
        {"budget.wav", 1e9, "TOO_LONG", "src 16777.2161 s > 16777.2160 s decode budget (268435456 frames at 16000 Hz)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.max_seconds));
        Decoded d = decode(dir.file(c.file), c.max_seconds);
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.reason, c.reason);
    }
}

}  // namespace
