/*
 * Checks how per-chunk speech decisions turn into time regions, and how much of a time span such
 * regions cover. The first test feeds chunk patterns through the builder; the second hands
 * speech_share ready-made regions.
 */
#include <gtest/gtest.h>

#include "pipeline/timeline.h"

using namespace kestrivo;

namespace {

// One character is one chunk: S is speech, anything else silence. finish() comes last and must
// also yield a run that no silent chunk ended, as in "SSS".
std::vector<SpeechRegion> regions_of(const std::string& chunks) {
    SpeechRegionBuilder builder(512);
    for (char c : chunks) builder.add_chunk(c == 'S');
    return builder.finish();
}

}  // namespace

// Runs of speech chunks become regions; a chunk is 512 samples, 0.032 s.
TEST(Timeline, SpeechChunksBecomeRegions) {
    const struct {
        const char* chunks;
        std::vector<std::pair<double, double>> regions;
    } cases[] = {
        {"", {}},
        {"...", {}},
        {"SSS", {{0.0, 0.096}}},
        {".SS..S", {{0.032, 0.096}, {0.160, 0.192}}},
        {"S.S", {{0.0, 0.032}, {0.064, 0.096}}},
    };
    for (const auto& c : cases) {
        const std::vector<SpeechRegion> regions = regions_of(c.chunks);
        ASSERT_EQ(regions.size(), c.regions.size()) << c.chunks;
        for (size_t i = 0; i < regions.size(); ++i) {
            EXPECT_DOUBLE_EQ(regions[i].start_s, c.regions[i].first) << c.chunks << " " << i;
            EXPECT_DOUBLE_EQ(regions[i].end_s, c.regions[i].second) << c.chunks << " " << i;
        }
    }
}

TEST(Timeline, SpeechShareIsTheCoveredFractionOfTheSpan) {
    const std::vector<SpeechRegion> regions = {{1.0, 2.0}, {3.0, 3.5}};
    const struct {
        // From 1.5 to 3.25 the regions cover 0.5 + 0.25 = 0.75 s of 1.75 s. An empty span such as
        // 2.0 to 2.0 must give 0, not 0/0.
        double start, end, share;
    } cases[] = {
        {0.0, 1.0, 0.0}, {1.0, 2.0, 1.0}, {0.0, 4.0, 0.375}, {1.5, 3.25, 0.75 / 1.75},
        {3.5, 9.0, 0.0}, {2.0, 2.0, 0.0}, {0.5, 1.5, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(speech_share(c.start, c.end, regions), c.share) << c.start << "-" << c.end;
    EXPECT_DOUBLE_EQ(speech_share(0.0, 5.0, {}), 0.0);
}
