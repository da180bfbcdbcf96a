#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pipeline/dump_writer.h"
#include "support/run_program.h"
#include "support/wav_writer.h"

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

TEST(DumpWriter, WritesSixteenBitMonoAt16kWithTheMarkAndReportsFailure) {
    test_support::TempDir dir;
    DirectoryHandle folder;
    std::string error;
    ASSERT_TRUE(folder.open(dir.path(), error)) << error;
    std::vector<float> signal{0.0f, 0.5f, -1.0f, 2.0f};
    const std::string path = dir.file("x_16k.wav");
    ASSERT_TRUE(write_dump(DumpPlace{&folder, "x_16k.wav"}, signal));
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
    // The mark, read back by another reader: the RIFF LIST/INFO chunk's software name.
    const std::string bytes = test_support::slurp(path);
    EXPECT_NE(bytes.find(std::string("LIST")), std::string::npos);
    EXPECT_NE(bytes.find(std::string("INFOISFT")), std::string::npos);
    EXPECT_NE(bytes.find(dump_mark), std::string::npos);

    // A folder entry of the dump's name that cannot be replaced: the dump fails, no temporary is left.
    ASSERT_EQ(mkdir(dir.file("busy_16k.wav").c_str(), 0755), 0);
    ASSERT_TRUE(std::ofstream(dir.file("busy_16k.wav/keep")).good());
    EXPECT_FALSE(write_dump(DumpPlace{&folder, "busy_16k.wav"}, signal));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(DumpWriter, TheMarkTellsTheProgramsDumpsFromRecordingsNamedLikeThem) {
    test_support::TempDir dir;
    DirectoryHandle folder;
    std::string error;
    ASSERT_TRUE(folder.open(dir.path(), error)) << error;
    ASSERT_TRUE(write_dump(DumpPlace{&folder, "ours_16k.wav"}, std::vector<float>(100, 0.1f)));
    ASSERT_TRUE(test_support::write_sound_file(dir.file("theirs_16k.wav"), std::vector<float>(100, 0.1f), 16000, 1));
    std::ofstream(dir.file("text_16k.wav")) << "RIFF but no more";
    for (const auto& [name, marked] :
         {std::pair{"ours_16k.wav", true}, std::pair{"theirs_16k.wav", false}, std::pair{"text_16k.wav", false}}) {
        FileDescriptor file;
        ASSERT_EQ(folder.open_file(name, file, error), OpenOutcome::opened) << name;
        EXPECT_EQ(carries_dump_mark(file.get()), marked) << name;
    }
}

// A dump name planted as a link (or a hard link) to a file elsewhere: the link is replaced by the dump,
// the file it named keeps its bytes.
TEST(DumpWriter, APlantedLinkIsReplacedNeverWrittenThrough) {
    test_support::TempDir dir;
    const std::string victim = dir.file("victim.txt");
    std::ofstream(victim) << "keep me";
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    ASSERT_TRUE(test_support::write_sound_file(dir.file("d/a.wav"), std::vector<float>(8000, 0.25f), 16000, 1));
    ASSERT_TRUE(test_support::write_sound_file(dir.file("d/b.wav"), std::vector<float>(8000, 0.25f), 16000, 1));
    ASSERT_EQ(symlink("../victim.txt", dir.file("d/a_16k.wav").c_str()), 0);
    ASSERT_EQ(link(victim.c_str(), dir.file("d/b_16k.wav").c_str()), 0);

    const ProgramRun run = test_support::run_program({dir.file("d"), "--preproc", "--no-vad", "--dump"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(test_support::slurp(victim), "keep me");
    struct stat st;
    for (const char* dump : {"d/a_16k.wav", "d/b_16k.wav"}) {
        ASSERT_EQ(lstat(dir.file(dump).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << dump;
        EXPECT_EQ(st.st_nlink, 1u) << dump;
        EXPECT_EQ(test_support::slurp(dir.file(dump)).rfind("RIFF", 0), 0u) << dump;
    }
}

}  // namespace
