// Inputs that are not paths: standard input (a pipe or a redirected file) and descriptors opened
// elsewhere, decoded as the same bytes given by path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <utility>

#include "audio/audio_source.h"
#include "audio/decode_source.h"
#include "platform/file_descriptor.h"
#include "platform/standard_input.h"
#include "support/decode_file.h"
#include "support/run_program.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;

const std::string fixtures = std::string(KESTRIVO_FIXTURES) + "/audio/";

// This process's standard input replaced by `fd` while the object lives.
class StandardInputFrom {
public:
    explicit StandardInputFrom(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~StandardInputFrom() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

private:
    int saved_;
};

// A pipe whose writer, on a thread of its own, sends `bytes` in pieces and closes its end.
class PipeFeed {
public:
    explicit PipeFeed(std::string bytes) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end_ = ends[0];
        writer_ = std::thread([fd = ends[1], bytes = std::move(bytes)] {
            // A reader that stops early makes the write fail, rather than the test process end.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t put = write(fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 7000));
                if (put <= 0) break;
                at += static_cast<size_t>(put);
            }
            close(fd);
        });
    }
    ~PipeFeed() {
        close(read_end_);  // a writer still blocked on a full pipe then fails and ends
        writer_.join();
    }
    PipeFeed(const PipeFeed&) = delete;
    PipeFeed& operator=(const PipeFeed&) = delete;
    int read_end() const { return read_end_; }

private:
    int read_end_ = -1;
    std::thread writer_;
};

std::string content_of(int fd) {
    const long long size = file_size(fd);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    EXPECT_EQ(read_at(fd, bytes.data(), bytes.size(), 0), size);
    return bytes;
}

TEST(StandardInputFile, APipeIsCopiedWholeUpToItsCap) {
    const std::string bytes = test_support::slurp(fixtures + "flac16_2ch.flac") + std::string(300000, 'x');
    {
        PipeFeed feed(bytes);
        StandardInputFrom from(feed.read_end());
        FileDescriptor file;
        std::string error;
        ASSERT_EQ(standard_input_file(bytes.size(), file, error), StandardInputOutcome::ready) << error;
        EXPECT_EQ(content_of(file.get()), bytes);
    }
    {
        PipeFeed feed(bytes);
        StandardInputFrom from(feed.read_end());
        FileDescriptor file;
        std::string error;
        EXPECT_EQ(standard_input_file(bytes.size() - 1, file, error), StandardInputOutcome::too_large);
        EXPECT_FALSE(file);
    }
}

// A redirected regular file is read where it is; one already read from is copied from where it stands.
TEST(StandardInputFile, ARedirectedFileFromItsOffset) {
    const std::string bytes = test_support::slurp(fixtures + "vorbis_22050_2ch.ogg");
    const int fd = open((fixtures + "vorbis_22050_2ch.ogg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    StandardInputFrom from(fd);
    FileDescriptor whole;
    std::string error;
    ASSERT_EQ(standard_input_file(16, whole, error), StandardInputOutcome::ready) << error;  // no cap: not copied
    EXPECT_EQ(content_of(whole.get()), bytes);
    ASSERT_EQ(lseek(STDIN_FILENO, 100, SEEK_SET), 100);
    FileDescriptor rest;
    ASSERT_EQ(standard_input_file(bytes.size(), rest, error), StandardInputOutcome::ready) << error;
    EXPECT_EQ(content_of(rest.get()), bytes.substr(100));
    close(fd);
}

// Standard input and a descriptor opened elsewhere decode to what the same bytes give by path, in
// every decoder; the source keeps its name.
TEST(AudioSource, StandardInputAndDescriptorsDecodeAsTheirBytes) {
    for (const char* name : {"flac16_2ch.flac", "mp3_cbr_44100_2ch.mp3", "vorbis_22050_2ch.ogg",
                             "mp3_in_wav_22050_1ch.wav", "opus_48000_1ch.ogg"}) {
        SCOPED_TRACE(name);
        DecodedAudio by_path, piped, held;
        DecodeRefusal refusal{};
        std::string reason;
        ASSERT_TRUE(test_support::decode_file(fixtures + name, 0, by_path, refusal, reason)) << reason;
        const std::string bytes = test_support::slurp(fixtures + name);
        {
            PipeFeed feed(bytes);
            StandardInputFrom from(feed.read_end());
            AudioSource source = AudioSource::standard_input("-");
            EXPECT_EQ(source.name(), "-");
            ASSERT_TRUE(decode_source(source, 0, piped, refusal, reason)) << reason;
        }
        EXPECT_EQ(piped.samples, by_path.samples);
        // An anonymous memory file, as a service holding an uploaded body would make.
        FileDescriptor memory(memfd_create("upload", MFD_CLOEXEC));
        ASSERT_TRUE(memory);
        ASSERT_EQ(write(memory.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        AudioSource source = AudioSource::from_descriptor("upload #1", std::move(memory));
        EXPECT_EQ(source.name(), "upload #1");
        ASSERT_TRUE(decode_source(source, 0, held, refusal, reason)) << reason;
        EXPECT_EQ(held.samples, by_path.samples);
        // The source stays open and decodes again the same, whatever its descriptor's offset.
        DecodedAudio again;
        ASSERT_TRUE(decode_source(source, 0, again, refusal, reason)) << reason;
        EXPECT_EQ(again.samples, by_path.samples);
    }
}

TEST(AudioSource, RefusalsBeforeAnyDecoder) {
    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason;
    AudioSource missing = AudioSource::from_path("/nonexistent/dir/clip.opus");
    EXPECT_FALSE(decode_source(missing, 0, audio, refusal, reason));
    EXPECT_EQ(refusal, DecodeRefusal::unreadable);
    EXPECT_EQ(reason, "cannot open file: No such file or directory");
    AudioSource closed = AudioSource::from_descriptor("closed", FileDescriptor());
    EXPECT_FALSE(decode_source(closed, 0, audio, refusal, reason));
    EXPECT_EQ(refusal, DecodeRefusal::unreadable);
    EXPECT_EQ(reason, "cannot read file");
    PipeFeed feed("");
    StandardInputFrom from(feed.read_end());
    AudioSource nothing = AudioSource::standard_input("-");
    EXPECT_FALSE(decode_source(nothing, 0, audio, refusal, reason));
    EXPECT_EQ(refusal, DecodeRefusal::unreadable);
    EXPECT_EQ(reason, "empty file");
}

}  // namespace
