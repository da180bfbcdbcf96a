#include <gtest/gtest.h>
#include <sndfile.h>

#include "pipeline/dump_writer.h"
#include "support/run_program.h"

namespace {

TEST(DumpWriter, PathReplacesOnlyAFileExtension) {
    EXPECT_EQ(dump_path_for("a/b.c/take.wav"), "a/b.c/take_16k.wav");
    EXPECT_EQ(dump_path_for("a/b.c/take"), "a/b.c/take_16k.wav");
    EXPECT_EQ(dump_path_for("take"), "take_16k.wav");
    EXPECT_EQ(dump_path_for("x.y.flac"), "x.y_16k.wav");
}

TEST(DumpWriter, SampleValuesClampAndRoundHalfAway) {
    const std::pair<float, short> cases[] = {{1.5f, 32767}, {1.0f, 32767},  {-1.0f, -32767},
                                             {-1.5f, -32767}, {0.5f, 16384}, {-0.5f, -16384}, {0.0f, 0}};
    for (auto [x, v] : cases) EXPECT_EQ(dump_sample_value(x), v) << x;
}

TEST(DumpWriter, WritesSixteenBitMonoAt16kAndReportsFailure) {
    test_support::TempDir dir;
    std::vector<float> signal{0.0f, 0.5f, -1.0f, 2.0f};
    const std::string path = dir.file("x_16k.wav");
    ASSERT_TRUE(write_dump(path, signal));
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    short back[4];
    EXPECT_EQ(sf_readf_short(f, back, 4), 4);
    sf_close(f);
    EXPECT_EQ(back[1], 16384);
    EXPECT_EQ(back[2], -32767);
    EXPECT_EQ(back[3], 32767);

    EXPECT_FALSE(write_dump(dir.file("missing/dir/x_16k.wav"), signal));
}

}  // namespace
