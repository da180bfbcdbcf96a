#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include "pipeline/dump_writer.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

TEST(DumpWriter, PathKeepsEveryExtensionButWav) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.c/take.wav", "a/b.c/take_16k.wav"},
        {"a/b.c/take.WAV", "a/b.c/take_16k.wav"},
        {"take.Wav", "take_16k.wav"},
        {"a/b.c/take", "a/b.c/take_16k.wav"},
        {"take", "take_16k.wav"},
        {"take.", "take._16k.wav"},
        {"human.mp3", "human_mp3_16k.wav"},
        {"clip.MP3", "clip_MP3_16k.wav"},
        {"human.flac", "human_flac_16k.wav"},
        {"human.ogg", "human_ogg_16k.wav"},
        {"x.y.flac", "x.y_flac_16k.wav"},
        {"take.wave", "take_wave_16k.wav"},
    };
    for (const auto& [input, dump] : cases) EXPECT_EQ(dump_path_for(input), dump) << input;
}

// Inputs that share a stem keep one dump each, and the dumps are not taken for inputs by a later walk.
TEST(DumpWriter, InputsSharingAStemKeepTheirOwnDumps) {
    test_support::TempDir dir;
    const std::string audio = std::string(KESTRIVO_FIXTURES) + "/audio/";
    const std::pair<std::string, std::string> inputs[] = {{"flac16_2ch.flac", "human.flac"},
                                                          {"mp3_cbr_44100_1ch.mp3", "human.mp3"},
                                                          {"vorbis_44100_1ch.ogg", "human.ogg"},
                                                          {"mp3_cbr_8000_1ch.mp3", "clip.MP3"},
                                                          {"../speech_16k.wav", "human.WAV"}};
    for (const auto& [from, to] : inputs) std::filesystem::copy_file(audio + from, dir.file(to));
    const ProgramRun run = test_support::run_program({dir.path(), "--preproc", "--no-vad", "--details", "--dump"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    for (const char* dump :
         {"human_flac_16k.wav", "human_mp3_16k.wav", "human_ogg_16k.wav", "clip_MP3_16k.wav", "human_16k.wav"}) {
        EXPECT_NE(run.out.find("  dump      : " + dir.file(dump) + "\n"), std::string::npos) << dump << run.out;
        SF_INFO info{};
        SNDFILE* f = sf_open(dir.file(dump).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << dump;
        sf_close(f);
        EXPECT_EQ(info.samplerate, 16000) << dump;
    }
    const ProgramRun again = test_support::run_program({dir.path(), "--preproc", "--no-vad"});
    EXPECT_NE(again.out.find("Found 5 file(s)"), std::string::npos) << again.out;
}

TEST(DumpWriter, SampleValuesClampAndRoundHalfAway) {
    const std::pair<float, short> cases[] = {{1.5f, 32767}, {1.0f, 32767},   {-1.0f, -32767}, {-1.5f, -32767},
                                             {0.5f, 16384}, {-0.5f, -16384}, {0.0f, 0}};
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
