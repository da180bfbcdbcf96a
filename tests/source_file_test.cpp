// Every decoder opens its input once, by descriptor: symbolic links and files that are not regular are
// refused with their own reason, and any path length the system accepts decodes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/file_status.h"
#include "support/decode_file.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;

const std::string fixtures = std::string(KESTRIVO_FIXTURES) + "/audio/";

// One fixture per decoder (the WAV reader twice: through the library and for MP3 inside WAV).
const char* const decoder_fixtures[] = {"flac16_2ch.flac", "vorbis_22050_2ch.ogg", "mp3_cbr_44100_2ch.mp3",
                                        "mp3_in_wav_22050_1ch.wav"};

// Puts the decoder's fixture at `to`; "pcm.wav" is a plain 16-bit WAV, written by the flac tool.
void place_fixture(const std::string& name, const std::string& to) {
    if (name == "pcm.wav")
        ASSERT_EQ(std::system(("flac -d -s -f -o '" + to + "' '" + fixtures + "flac16_2ch.flac'").c_str()), 0);
    else
        std::ofstream(to, std::ios::binary) << test_support::slurp(fixtures + name);
}

std::string decode_outcome(const std::string& path) {
    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason;
    const bool ok = test_support::decode_file(path, 3600, audio, refusal, reason);
    return (ok ? std::string("OK") : std::string(status_word(status_of(refusal)))) + " " + reason;
}

TEST(SourceFile, LinksAndSpecialFilesAreRefusedByEveryDecoder) {
    TempDir dir;
    std::vector<std::string> names(std::begin(decoder_fixtures), std::end(decoder_fixtures));
    names.push_back("pcm.wav");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        place_fixture(name, dir.file(name));
        const std::string link = dir.file("link_" + name);
        ASSERT_EQ(symlink(dir.file(name).c_str(), link.c_str()), 0);
        EXPECT_EQ(decode_outcome(link), "UNREADABLE symbolic link (not followed)");
        // A FIFO nobody writes to: opening it must neither wait nor read.
        const std::string fifo = dir.file("fifo_" + name);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(decode_outcome(fifo), "UNREADABLE not a regular file (FIFO)");
        const std::string directory = dir.file("dir_" + name);
        ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
        EXPECT_EQ(decode_outcome(directory), "UNREADABLE not a regular file (directory)");
    }
}

// A link the user names is followed to what it points to (as `find -H` does): a regular file is read,
// anything else keeps its reason. Links met in a walk, a followed folder's included, never are.
TEST(SourceFile, ALinkNamedOnTheCommandLineIsFollowed) {
    TempDir dir;
    place_fixture("pcm.wav", dir.file("pcm.wav"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
    place_fixture("pcm.wav", dir.file("d/in.wav"));
    for (const auto& [link, target] : std::vector<std::pair<std::string, std::string>>{
             {"l.wav", "pcm.wav"}, {"fifo.wav", "fifo"}, {"dangling.wav", "missing.wav"}, {"ld", "d"},
             {"d/inner.wav", "../pcm.wav"}})
        ASSERT_EQ(symlink(target.c_str(), dir.file(link).c_str()), 0) << link;
    const std::string pcm = test_support::run_program_in(dir.path(), {"pcm.wav", "--preproc", "--no-vad"}).out;
    ASSERT_EQ(pcm.rfind("pcm.wav ", 0), 0u) << pcm;
    const struct {
        std::string input;
        std::string line;
        int exit_code;
    } cases[] = {
        {"l.wav", "l.wav    " + pcm.substr(9), 0},
        {"fifo.wav", "fifo.wav" + std::string(32, ' ') + " : UNREADABLE  (not a regular file (FIFO))\n", 1},
        {"dangling.wav",
         "dangling.wav" + std::string(28, ' ') + " : UNREADABLE  (cannot open file: No such file or directory)\n", 1},
    };
    for (const auto& c : cases) {
        const ProgramRun run = test_support::run_program_in(dir.path(), {c.input, "--preproc", "--no-vad"});
        EXPECT_EQ(run.out, c.line) << c.input;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.input;
    }
    const ProgramRun walked = test_support::run_program_in(dir.path(), {"ld", "--preproc", "--no-vad", "--details"});
    EXPECT_NE(walked.out.find("ld/in.wav"), std::string::npos) << walked.out;
    EXPECT_NE(walked.out.find("    ld/inner.wav  (symbolic link (not followed))\n"), std::string::npos) << walked.out;
    // The input a link names is still the input: no results file may overwrite it.
    const ProgramRun overwrite = test_support::run_program_in(dir.path(), {"l.wav", "--preproc", "--csv", "pcm.wav"});
    EXPECT_EQ(overwrite.exit_code, 1);
    EXPECT_EQ(overwrite.err, "[error] --csv pcm.wav is the input l.wav (it would be overwritten)\n");
}

TEST(SourceFile, PathsOverOneKilobyteDecode) {
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() <= 1100) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    std::vector<std::string> names(std::begin(decoder_fixtures), std::end(decoder_fixtures));
    names.push_back("pcm.wav");
    for (const std::string& name : names) {
        const std::string path = deep + "/" + name;
        place_fixture(name, path);
        ASSERT_GT(path.size(), 1024u);
        EXPECT_EQ(decode_outcome(path), "OK ") << name;
        const std::string link = deep + "/link_" + name;
        ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
        EXPECT_EQ(decode_outcome(link), "UNREADABLE symbolic link (not followed)") << name;
    }
}

}  // namespace
