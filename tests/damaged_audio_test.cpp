// Damaged copies of every audio fixture, cut short and with bytes flipped, made at test time: each one
// decodes or ends with a status and a one-line reason, never a crash, a hang or a sanitizer report, and
// no decoding library writes to standard error on its own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/wav_decoder.h"
#include "support/decode_file.h"
#include "support/general_fixtures.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;

const std::string fixture_dir = std::string(KESTRIVO_FIXTURES) + "/audio";

// Every committed audio fixture, and one file of each format of the general decoder, made once.
std::vector<std::string> fixture_paths() {
    static const TempDir made;
    static const std::vector<std::string> general = [] {
        std::vector<std::string> paths;
        for (const auto& fixture : test_support::general_fixtures()) {
            paths.push_back(made.file(fixture.file));
            EXPECT_TRUE(test_support::make_general_fixture(fixture, paths.back())) << fixture.file;
        }
        return paths;
    }();
    std::vector<std::string> paths;
    if (DIR* dir = opendir(fixture_dir.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') paths.push_back(fixture_dir + "/" + entry->d_name);
        closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    paths.insert(paths.end(), general.begin(), general.end());
    return paths;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct DamagedCopy {
    std::string path;
    std::string bytes;
};

// Cuts at header-sized lengths and through the stream, and copies with 1 to 8 bytes flipped, first in
// the header region and then anywhere; the flips are pseudo-random but the same on every run.
std::vector<DamagedCopy> damaged_copies(const TempDir& dir, const std::string& path) {
    const std::string bytes = read_bytes(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    const std::string stem = name.substr(0, dot), extension = name.substr(dot);
    std::vector<DamagedCopy> copies;
    const size_t n = bytes.size();
    for (size_t length : {size_t{1}, size_t{4}, size_t{12}, size_t{24}, size_t{44}, size_t{64}, size_t{128},
                          size_t{512}, n / 4, n / 2, 3 * n / 4, n - 17, n - 1})
        if (length < n)
            copies.push_back({dir.file(stem + "_cut" + std::to_string(length) + extension), bytes.substr(0, length)});
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int k = 0; k < 16; ++k) {
        std::string copy = bytes;
        const size_t span = k < 4 ? std::min<size_t>(n, 128) : n;
        for (int flips = 1 << (k % 4); flips > 0; --flips) copy[next() % span] ^= static_cast<char>((next() >> 8) | 1);
        copies.push_back({dir.file(stem + "_flip" + std::to_string(k) + extension), copy});
    }
    for (const DamagedCopy& c : copies) std::ofstream(c.path, std::ios::binary) << c.bytes;
    return copies;
}

void expect_status_and_reason(bool ok, const DecodedAudio& audio, const std::string& reason, const std::string& path) {
    if (ok) {
        EXPECT_TRUE(reason.empty()) << path;
        EXPECT_FALSE(audio.samples.empty()) << path;
        EXPECT_GT(audio.sample_rate, 0u) << path;
        EXPECT_GT(audio.channels, 0u) << path;
    } else {
        EXPECT_FALSE(reason.empty()) << path;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << path;
    }
}

TEST(DamagedAudio, EveryCopyEndsWithAStatusAndAReason) {
    TempDir dir;
    const std::vector<std::string> paths = fixture_paths();
    ASSERT_GT(paths.size(), 40u);
    for (const std::string& path : paths) {
        for (const DamagedCopy& copy : damaged_copies(dir, path)) {
            // Once through the decoder its content calls for, once through the WAV reader, which
            // met every file of an unlisted name before decoders were chosen by content.
            DecodedAudio audio;
            DecodeRefusal refusal{};
            std::string reason;
            bool ok = test_support::decode_file(copy.path, 3600, audio, refusal, reason);
            expect_status_and_reason(ok, audio, reason, copy.path);
            DecodedAudio as_wav;
            ok = test_support::decode_file_with(decode_wav, copy.path, 3600, as_wav, refusal, reason);
            expect_status_and_reason(ok, as_wav, reason, copy.path + " (WAV reader)");
        }
    }
}

// Standard error of this process, sent to a file while the object lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    std::string text() {
        restore();
        return read_bytes(path_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

TEST(DamagedAudio, LibrariesWriteNothingToStandardError) {
    TempDir dir;
    std::vector<DamagedCopy> copies;
    for (const std::string& path : fixture_paths())
        for (DamagedCopy& copy : damaged_copies(dir, path)) copies.push_back(std::move(copy));
    CapturedStderr captured(dir.file("stderr.txt"));
    for (const DamagedCopy& copy : copies) {
        DecodedAudio audio, as_wav;
        DecodeRefusal refusal{};
        std::string reason;
        test_support::decode_file(copy.path, 3600, audio, refusal, reason);
        test_support::decode_file_with(decode_wav, copy.path, 3600, as_wav, refusal, reason);
    }
    EXPECT_EQ(captured.text(), "");
}

TEST(DamagedAudio, RefusedAndDamagedFilesLeaveTheProgramsStandardErrorEmpty) {
    TempDir dir;
    std::vector<std::string> paths = {dir.file("text.mp3")};
    std::ofstream(paths[0]) << "This is a text file, not an MP3 stream.\n";
    std::vector<std::string> sources;
    for (const char* name :
         {"mp3_cbr_44100_2ch.mp3", "mp3_in_wav_22050_1ch.wav", "vorbis_22050_2ch.ogg", "flac16_2ch.flac"})
        sources.push_back(fixture_dir + "/" + name);
    for (const std::string& path : fixture_paths())
        if (path.ends_with("/aac.m4a") || path.ends_with("/opus.opus") || path.ends_with("/video_mp3.avi"))
            sources.push_back(path);
    ASSERT_EQ(sources.size(), 7u);
    for (const std::string& source : sources) {
        const std::vector<DamagedCopy> copies = damaged_copies(dir, source);
        paths.push_back(copies[copies.size() / 2].path);  // cut through the stream
        paths.push_back(copies.back().path);              // eight bytes flipped
        // The same bytes under another name, which plays no part.
        paths.push_back(copies.back().path + ".bin");
        std::ofstream(paths.back(), std::ios::binary) << copies.back().bytes;
    }
    for (const std::string& path : paths) {
        ProgramRun run = test_support::run_program({path, "--preproc", "--no-vad"});
        EXPECT_EQ(run.err, "") << path;
        EXPECT_NE(run.out.find(path), std::string::npos) << path;
    }
}

}  // namespace
