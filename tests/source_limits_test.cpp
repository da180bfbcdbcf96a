// The source-length cap, its TOO_LONG texts, the whole-file reader and chunked folding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "audio/decoded_audio.h"
#include "audio/downmix.h"
#include "audio/source_limits.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

TEST(SourceLimits, FrameCap) {
    const struct {
        uint32_t rate;
        double max_seconds;
        uint64_t cap;
    } cases[] = {
        {16000, 3600.0, 57600000},  // the default limit at 16 kHz
        {44100, 3600.0, 158760000},
        {16000, 1.0, 16000},
        {44100, 0.5, 22050},
        {48000, 0.00001, 0},  // 0.48 frames: a positive limit still allows no frame
        {8000, 0.000125, 1},  // exactly one frame
        {3, 1.5, 4},          // truncated toward zero
        {0, 3600.0, 0},
        // The frame budget, 2^28 frames, bounds every decode: 0 seconds, no seconds at all, and any
        // limit worth more frames.
        {16000, 0.0, 268435456},
        {16000, -1.0, 268435456},
        {48000, 1e300, 268435456},
        {48000, 5592.375, 268434000},
        {48000, 5592.406, 268435456},
        {384000, 3600.0, 268435456},
        {1, 18446744073709551616.0, 268435456},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_cap(c.rate, c.max_seconds), c.cap) << c.rate << " Hz, " << c.max_seconds << " s";

    // A source of exactly the cap passes; one frame more is over it.
    const uint64_t cap = frame_cap(16000, 3600.0);
    EXPECT_FALSE(cap < 57600000u);
    EXPECT_TRUE(cap < 57600001u);
}

TEST(SourceLimits, TooLongTexts) {
    const struct {
        uint64_t frames;
        uint32_t rate;
        bool exact;
        double max_seconds;
        const char* reason;
    } cases[] = {
        // One frame over the limit: as many decimals as show it over.
        {57600001, 16000, true, 3600.0, "src 3600.0001 s > --max-seconds 3600 (0 disables)"},
        {7200 * 44100ull, 44100, true, 3600.0, "src 7200.0 s > --max-seconds 3600 (0 disables)"},
        {16001, 16000, true, 1.0, "src 1.0001 s > --max-seconds 1 (0 disables)"},
        {3200, 16000, true, 0.1234567, "src 0.2 s > --max-seconds 0.1234567 (0 disables)"},
        {1976, 16000, true, 0.1234567, "src 0.1235 s > --max-seconds 0.1234567 (0 disables)"},
        {57600001, 16000, false, 3600.0, "src >= 3600 s > --max-seconds 3600 (0 disables)"},
        {16384, 16000, false, 1.0, "src >= 1 s > --max-seconds 1 (0 disables)"},
        {16001, 0, true, 2.5, "src >= 2.5 s > --max-seconds 2.5 (0 disables)"},  // no rate: no exact figure
        // The frame budget set the cap: at 48 kHz 2^28 frames last 5592.4 s.
        {300000000, 48000, true, 0.0, "src 6250.0 s > 5592.4 s decode budget (268435456 frames at 48000 Hz)"},
        {300000000, 48000, true, 7200.0, "src 6250.0 s > 5592.4 s decode budget (268435456 frames at 48000 Hz)"},
        {268435457, 48000, false, 0.0, "src > 5592.4 s decode budget (268435456 frames at 48000 Hz)"},
        // One frame over the budget: "16777.2 s > 16777.2 s" would read as a contradiction.
        {268435457, 16000, true, 0.0, "src 16777.2161 s > 16777.2160 s decode budget (268435456 frames at 16000 Hz)"},
        {268435500, 48000, true, 0.0, "src 5592.406 s > 5592.405 s decode budget (268435456 frames at 48000 Hz)"},
    };
    for (const auto& c : cases) {
        DecodeRefusal refusal = DecodeRefusal::unreadable;
        std::string reason = "earlier";
        report_too_long(refusal, reason, c.frames, c.rate, c.exact, c.max_seconds);
        EXPECT_EQ(refusal, DecodeRefusal::too_long);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(Downmix, ChunkByChunkEqualsWholeAndMonoIsCopied) {
    // Stereo takes a path of its own, two frames at a time; odd chunk sizes leave it a last single frame.
    for (unsigned channels : {2u, 5u}) {
        SCOPED_TRACE(channels);
        std::vector<float> interleaved(channels * 1001);
        for (size_t i = 0; i < interleaved.size(); ++i)
            interleaved[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * 0.9);
        interleaved[0] = interleaved[1] = -0.0f;  // the sum starts from +0.0, so this frame folds to +0.0

        DecodedAudio whole;
        downmix_to_mono(interleaved.data(), 1001, channels, whole);
        ASSERT_EQ(whole.samples.size(), 1001u);
        std::vector<float> pieces;
        for (size_t start = 0; start < 1001; start += 301)
            append_folded(interleaved.data() + start * channels, std::min<size_t>(301, 1001 - start), channels, pieces);
        ASSERT_EQ(pieces.size(), 1001u);
        EXPECT_EQ(std::memcmp(pieces.data(), whole.samples.data(), 1001 * sizeof(float)), 0);
        const double r = 1.0 / static_cast<double>(channels);
        for (size_t i = 0; i < 1001; ++i) {
            double s = 0.0;
            for (size_t c = 0; c < channels; ++c) s += interleaved[i * channels + c];
            const float expected = static_cast<float>(s * r);
            ASSERT_EQ(std::memcmp(&whole.samples[i], &expected, sizeof expected), 0) << i;
        }
    }
    std::vector<float> interleaved(5 * 1001);
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * 0.9);

    DecodedAudio mono;
    mono.samples = {9.0f};  // replaced, not appended to
    downmix_to_mono(interleaved.data(), interleaved.size(), 1, mono);
    EXPECT_EQ(mono.samples, interleaved);
}

}  // namespace
