// MP3, FLAC and OGG Vorbis files and MP3 inside WAV: decoding against the fixtures' source signal, every
// refusal text, the --max-seconds limit and the in-memory size limit; long Vorbis streams against
// libvorbisfile's decode from the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/mp3_in_wav.h"
#include "audio_source_signal.h"
#include "support/decode_file.h"
#include "support/length_lies.h"
#include "support/run_program.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

using test_support::TempDir;

const std::string fixtures = std::string(KESTRIVO_FIXTURES) + "/audio/";

struct Decoded {
    bool ok;
    DecodedAudio audio;
    std::string status;
    std::string reason;
};

Decoded decode(const std::string& path, double max_seconds = 3600) {
    Decoded d{};
    DecodeRefusal refusal{};
    d.ok = test_support::decode_file(path, max_seconds, d.audio, refusal, d.reason);
    d.status = d.ok ? "OK" : status_word(status_of(refusal));
    return d;
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every fixture holds 0.4 s of the signal of audio_source_signal.h.
TEST(CompressedDecoding, MatchesTheSourceSignal) {
    const struct {
        const char* file;
        unsigned rate;
        unsigned channels;
        long long extra_frames;  // largest codec padding beyond the source's frames
        size_t max_lag;          // codec delay left in the output
    } cases[] = {
        {"mp3_cbr_8000_1ch.mp3", 8000, 1, 1152, 0},
        {"mp3_cbr_8000_2ch.mp3", 8000, 2, 1152, 0},
        {"mp3_vbr_8000_1ch.mp3", 8000, 1, 1152, 0},
        {"mp3_vbr_8000_2ch.mp3", 8000, 2, 1152, 0},
        {"mp3_cbr_22050_1ch.mp3", 22050, 1, 1152, 0},
        {"mp3_cbr_22050_2ch.mp3", 22050, 2, 1152, 0},
        {"mp3_vbr_22050_1ch.mp3", 22050, 1, 1152, 0},
        {"mp3_vbr_22050_2ch.mp3", 22050, 2, 1152, 0},
        {"mp3_cbr_44100_1ch.mp3", 44100, 1, 1152, 0},
        {"mp3_cbr_44100_2ch.mp3", 44100, 2, 1152, 0},
        {"mp3_vbr_44100_1ch.mp3", 44100, 1, 1152, 0},
        {"mp3_vbr_44100_2ch.mp3", 44100, 2, 1152, 0},
        {"mp3_cbr_48000_1ch.mp3", 48000, 1, 1152, 0},
        {"mp3_cbr_48000_2ch.mp3", 48000, 2, 1152, 0},
        {"mp3_vbr_48000_1ch.mp3", 48000, 1, 1152, 0},
        {"mp3_vbr_48000_2ch.mp3", 48000, 2, 1152, 0},
        {"flac16_2ch.flac", 22050, 2, 0, 0},
        {"flac24_2ch.flac", 16000, 2, 0, 0},
        {"flac16_6ch.flac", 8000, 6, 0, 0},
        {"flac_total0.flac", 22050, 2, 0, 0},
        {"vorbis_44100_1ch.ogg", 44100, 1, 0, 0},
        {"vorbis_22050_2ch.ogg", 22050, 2, 0, 0},
        {"vorbis_unknown_length.ogg", 22050, 2, 1024, 0},
        // Written without gapless information: the encoder's delay and padding stay in the stream.
        {"mp3_in_wav_22050_1ch.wav", 22050, 1, 2304, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = decode(fixtures + c.file);
        ASSERT_TRUE(d.ok) << d.status << " " << d.reason;
        EXPECT_EQ(d.status, "OK");
        EXPECT_EQ(d.reason, "");
        EXPECT_EQ(d.audio.sample_rate, c.rate);
        EXPECT_EQ(d.audio.channels, c.channels);
        const long long source_frames = static_cast<long long>(c.rate * 4 / 10);
        const long long frames = static_cast<long long>(d.audio.samples.size());
        EXPECT_GE(frames, source_frames - (c.extra_frames > 0 ? 1152 : 0));
        EXPECT_LE(frames, source_frames + c.extra_frames);
        const auto source = test_support::fixture_source_mono(c.rate, c.channels, static_cast<size_t>(source_frames));
        EXPECT_GT(test_support::best_correlation(d.audio.samples, source, c.max_lag), 0.99);
    }
}

TEST(CompressedDecoding, LosslessFlacFoldsChannelsWithEqualWeights) {
    // 16-bit samples come back as value/32768, so the fold stays within one step of the source's fold.
    Decoded d = decode(fixtures + "flac16_6ch.flac");
    ASSERT_TRUE(d.ok);
    const auto source = test_support::fixture_source_mono(8000, 6, d.audio.samples.size());
    for (size_t i = 0; i < source.size(); ++i) ASSERT_NEAR(d.audio.samples[i], source[i], 1.0 / 32768) << i;
}

TEST(CompressedDecoding, EveryRefusalText) {
    TempDir dir;
    write_file(dir.file("text.mp3"), "This is a text file, not an MP3 stream.\n");
    write_file(dir.file("empty.mp3"), "");
    write_file(dir.file("text.flac"), "This is a text file, not a FLAC stream.\n");
    write_file(dir.file("empty.ogg"), "");
    write_file(dir.file("text.ogg"), "This is a text file, not an OGG stream.\n");
    // The FLAC fixture cut after its metadata blocks (108 bytes): a stream with no audio frame.
    std::ifstream flac(fixtures + "flac16_2ch.flac", std::ios::binary);
    write_file(dir.file("header_only.flac"), std::string(std::istreambuf_iterator<char>(flac), {}).substr(0, 108));
    // The Vorbis fixture cut after its three header packets: a valid stream with no audio page.
    std::ifstream ogg(fixtures + "vorbis_44100_1ch.ogg", std::ios::binary);
    std::string vorbis(std::istreambuf_iterator<char>(ogg), {});
    // The header packets take the first two pages.
    write_file(dir.file("headers_only.ogg"), vorbis.substr(0, vorbis.find("OggS", vorbis.find("OggS", 4) + 4)));

    const struct {
        std::string path;
        const char* status;
        const char* reason;
    } cases[] = {
        // Opened before its content is known, a missing file has the one reason, the system's, whatever its name.
        {dir.file("missing.mp3"), "UNREADABLE", "cannot open file: No such file or directory"},
        {dir.file("missing.flac"), "UNREADABLE", "cannot open file: No such file or directory"},
        {dir.file("missing.ogg"), "UNREADABLE", "cannot open file: No such file or directory"},
        {dir.file("empty.mp3"), "UNREADABLE", "empty file"},
        {dir.file("empty.ogg"), "UNREADABLE", "empty file"},
        {dir.file("text.mp3"), "UNSUPPORTED", "no decoder for this content (text \"This is a text f\")"},
        {dir.file("text.flac"), "UNSUPPORTED", "no decoder for this content (text \"This is a text f\")"},
        {dir.file("text.ogg"), "UNSUPPORTED", "no decoder for this content (text \"This is a text f\")"},
        {dir.file("header_only.flac"), "UNREADABLE", "FLAC decoded to no frames"},
        {fixtures + "vorbis_rate_2g.ogg", "UNSUPPORTED", "sample rate 2147483648 Hz above the 384000 Hz limit"},
        {dir.file("headers_only.ogg"), "UNREADABLE", "invalid OGG (no frames)"},
        {fixtures + "mp3_in_wav_no_data.wav", "UNREADABLE", "MP3-in-WAV: no data chunk"},
        {fixtures + "mp3_in_wav_bad_payload.wav", "UNSUPPORTED", "MP3-in-WAV: MP3 decode failed"},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.path);
        EXPECT_FALSE(d.ok) << c.path;
        EXPECT_EQ(d.status, c.status) << c.path;
        EXPECT_EQ(d.reason, c.reason) << c.path;
    }
}

TEST(CompressedDecoding, Mp3InWavCannotReadFile) {
    // The WAV reader only gets here after reading a 'fmt ' chunk, so a file that cannot be read is only
    // met when it changes in between: call the branch directly, with a descriptor that reads nothing
    // (a directory's) and with a file cut to its 12-byte header.
    TempDir dir;
    write_file(dir.file("twelve.wav"), std::string("RIFF\4\0\0\0WAVE", 12));
    for (const std::string& path : {dir.path(), dir.file("twelve.wav")}) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        DecodedAudio audio;
        DecodeRefusal refusal{};
        std::string reason;
        EXPECT_FALSE(decode_mp3_in_wav(fd, 3600, audio, refusal, reason));
        close(fd);
        EXPECT_EQ(refusal, DecodeRefusal::unreadable);
        EXPECT_EQ(reason, "MP3-in-WAV: cannot read file");
    }
}

TEST(CompressedDecoding, DamagedOggPagesAreDroppedAsADemuxerDrops) {
    std::ifstream in(fixtures + "vorbis_44100_1ch.ogg", std::ios::binary);
    const std::string vorbis(std::istreambuf_iterator<char>(in), {});
    const size_t setup_page = vorbis.find("OggS", 4);
    const size_t first_audio_page = vorbis.find("OggS", setup_page + 4);
    TempDir dir;
    std::string audio_hit = vorbis, setup_hit = vorbis;
    audio_hit[first_audio_page + 100] ^= 0x5A;
    setup_hit[setup_page + 100] ^= 0x5A;
    write_file(dir.file("audio_hit.ogg"), audio_hit);
    write_file(dir.file("setup_hit.ogg"), setup_hit);

    // The fixture's audio fits one page: without it the stream is whole but holds no sound.
    Decoded d = decode(dir.file("audio_hit.ogg"));
    EXPECT_EQ(d.status, "UNREADABLE");
    EXPECT_EQ(d.reason, "invalid OGG (no frames)");
    d = decode(dir.file("setup_hit.ogg"));  // without its codebooks the stream cannot be decoded
    EXPECT_EQ(d.status, "UNSUPPORTED");
    EXPECT_EQ(d.reason, "not a decodable OGG Vorbis stream");
}

TEST(CompressedDecoding, SourceLengthLimit) {
    const struct {
        const char* file;
        double max_seconds;
        const char* reason;  // empty: decodes
    } cases[] = {
        // An announced length or none: the running total stops the decode as soon as it passes the cap,
        // and exactly the cap passes.
        {"flac16_2ch.flac", 0.3, "src >= 0.3 s > --max-seconds 0.3 (0 disables)"},
        {"flac16_2ch.flac", 0.4, ""},
        {"vorbis_44100_1ch.ogg", 0.3, "src >= 0.3 s > --max-seconds 0.3 (0 disables)"},
        {"vorbis_44100_1ch.ogg", 0.4, ""},
        {"flac_total0.flac", 0.3, "src >= 0.3 s > --max-seconds 0.3 (0 disables)"},
        {"vorbis_unknown_length.ogg", 0.3, "src >= 0.3 s > --max-seconds 0.3 (0 disables)"},
        {"mp3_cbr_48000_2ch.mp3", 0.3, "src >= 0.3 s > --max-seconds 0.3 (0 disables)"},
        {"mp3_cbr_48000_2ch.mp3", 0.4, ""},
        // MP3 inside WAV is held against the cap while it decodes (10368 frames at 22050 Hz).
        {"mp3_in_wav_22050_1ch.wav", 0.3, "src >= 0.3 s > --max-seconds 0.3 (0 disables)"},
        {"mp3_in_wav_22050_1ch.wav", 10368.0 / 22050 + 1e-9, ""},
        // 0 switches the limit off; a positive limit below one frame still allows no frame at all.
        {"flac16_2ch.flac", 0, ""},
        {"mp3_cbr_48000_2ch.mp3", 1e-6, "src >= 1e-06 s > --max-seconds 1e-06 (0 disables)"},
        {"mp3_in_wav_22050_1ch.wav", 1e-4, "src >= 0.0001 s > --max-seconds 0.0001 (0 disables)"},
        {"flac_total0.flac", 1e-4, "src >= 0.0001 s > --max-seconds 0.0001 (0 disables)"},
        {"vorbis_unknown_length.ogg", 1e-4, "src >= 0.0001 s > --max-seconds 0.0001 (0 disables)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.max_seconds));
        Decoded d = decode(fixtures + c.file, c.max_seconds);
        if (*c.reason == '\0') {
            EXPECT_TRUE(d.ok) << d.reason;
        } else {
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.status, "TOO_LONG");
            EXPECT_EQ(d.reason, c.reason);
        }
    }
}

// Comment headers whose lengths point far beyond their packet, with the page checksums recomputed so
// that only the Vorbis layer can refuse them: refused without a crash or a large allocation.
TEST(CompressedDecoding, CraftedVorbisCommentHeadersAreRefused) {
    for (const char* file :
         {"vorbis_comment_count_huge.ogg", "vorbis_vendor_length_huge.ogg", "vorbis_comment_length_huge.ogg"}) {
        Decoded d = decode(fixtures + file);
        EXPECT_FALSE(d.ok) << file;
        EXPECT_EQ(d.status, "UNSUPPORTED") << file;
        EXPECT_EQ(d.reason, "not a decodable OGG Vorbis stream") << file;
    }
}

// A copy of a FLAC file with STREAMINFO's rate and total sample count replaced.
std::string flac_with_streaminfo(const std::string& flac, uint64_t rate, uint64_t total) {
    std::string bytes = flac;
    uint64_t fields = 0;  // rate (20 bits), channels - 1 (3), bits - 1 (5), total (36), from byte 18
    for (int i = 0; i < 8; ++i) fields = fields << 8 | static_cast<unsigned char>(bytes[18 + i]);
    fields = rate << 44 | (fields & (uint64_t{0xFF} << 36)) | total;
    for (int i = 7; i >= 0; --i, fields >>= 8) bytes[18 + i] = static_cast<char>(fields & 0xFF);
    return bytes;
}

// The FLAC decode runs to the last frame in the file, whatever STREAMINFO claims, and only the frames
// decoded meet the limit; a rate above 384 kHz is still refused before decoding.
TEST(CompressedDecoding, FlacHeaderClaimsDoNotBoundTheDecode) {
    const std::string flac = test_support::slurp(fixtures + "flac16_2ch.flac");
    ASSERT_EQ(flac.substr(0, 4), "fLaC");
    TempDir dir;
    write_file(dir.file("lowered.flac"), flac_with_streaminfo(flac, 22050, 1000));
    write_file(dir.file("960k.flac"), flac_with_streaminfo(flac, 960000, 8820));
    write_file(dir.file("max_rate.flac"), flac_with_streaminfo(flac, 1048575, 0));
    write_file(dir.file("over_budget.flac"), flac_with_streaminfo(flac, 22050, (uint64_t{1} << 28) + 1));

    // The reference length: the flac tool's own decode of the lowered file, 16-bit stereo raw.
    const std::string raw = dir.file("lowered.raw");
    ASSERT_EQ(std::system(("flac -d -s -f --force-raw-format --endian=little --sign=signed -o '" + raw + "' '" +
                           dir.file("lowered.flac") + "'")
                              .c_str()),
              0);
    const size_t reference_frames = test_support::slurp(raw).size() / 4;
    ASSERT_GT(reference_frames, 1000u);
    Decoded d = decode(dir.file("lowered.flac"));
    ASSERT_TRUE(d.ok) << d.status << " " << d.reason;
    EXPECT_EQ(d.audio.samples.size(), reference_frames);
    EXPECT_EQ(d.audio.samples, decode(fixtures + "flac16_2ch.flac").audio.samples);

    const struct {
        const char* file;
        double max_seconds;
        const char* status;
        const char* reason;
    } cases[] = {
        {"960k.flac", 3600, "UNSUPPORTED", "sample rate 960000 Hz above the 384000 Hz limit"},
        {"max_rate.flac", 0, "UNSUPPORTED", "sample rate 1048575 Hz above the 384000 Hz limit"},
        {"lowered.flac", 0.3, "TOO_LONG", "src >= 0.3 s > --max-seconds 0.3 (0 disables)"},
        {"over_budget.flac", 0, "OK", ""},
        {"over_budget.flac", 0.3, "TOO_LONG", "src >= 0.3 s > --max-seconds 0.3 (0 disables)"},
    };
    for (const auto& c : cases) {
        d = decode(dir.file(c.file), c.max_seconds);
        EXPECT_EQ(d.status, c.status) << c.file;
        EXPECT_EQ(d.reason, c.reason) << c.file;
    }
}

// A stated length that lies (STREAMINFO's total, the last Ogg page's granule with its checksum
// resealed, both raised to two hours) decodes as the honest file does, under a limit and without one.
TEST(CompressedDecoding, StatedLengthsThatLieDecodeAsTheHonestFile) {
    TempDir dir;
    const std::string flac = test_support::slurp(fixtures + "flac16_2ch.flac");
    write_file(dir.file("raised.flac"), flac_with_streaminfo(flac, 44100, 7200ull * 44100));
    std::string ogg = test_support::slurp(fixtures + "vorbis_44100_1ch.ogg");
    ASSERT_TRUE(test_support::restate_last_ogg_granule(ogg, 7200ull * 44100));
    write_file(dir.file("raised.ogg"), ogg);
    const struct {
        std::string lying, honest;
    } cases[] = {{dir.file("raised.flac"), fixtures + "flac16_2ch.flac"},
                 {dir.file("raised.ogg"), fixtures + "vorbis_44100_1ch.ogg"}};
    for (const auto& c : cases) {
        for (const double max_seconds : {3600.0, 0.0}) {
            SCOPED_TRACE(c.lying + " " + std::to_string(max_seconds));
            const Decoded lying = decode(c.lying, max_seconds), honest = decode(c.honest, max_seconds);
            ASSERT_TRUE(lying.ok) << lying.status << " " << lying.reason;
            ASSERT_TRUE(honest.ok);
            // A later stated end keeps the last block's padding, which the true end trims.
            ASSERT_GE(lying.audio.samples.size(), honest.audio.samples.size());
            EXPECT_LT(lying.audio.samples.size(), honest.audio.samples.size() + 2048);
            EXPECT_TRUE(std::equal(honest.audio.samples.begin(), honest.audio.samples.end(),
                                   lying.audio.samples.begin()));
        }
    }
}

TEST(CompressedDecoding, FilesOver2GiBAreStreamedNotReadWhole) {
    TempDir dir;
    const off_t size = off_t{2147483647} + 1;
    // A sparse OGG file that starts with a Vorbis identification page and a sparse WAV whose header
    // announces MP3 coding: both are read only as far as their decoders look, and neither holds a stream.
    const std::string vorbis = test_support::slurp(fixtures + "vorbis_44100_1ch.ogg");
    const std::string ogg = dir.file("big.ogg");
    write_file(ogg, vorbis.substr(0, vorbis.find("OggS", 4)));
    ASSERT_EQ(truncate(ogg.c_str(), size), 0);
    const std::string wav = dir.file("big.wav");
    std::string header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x55\0\1\0\x22\x56\0\0\0\x0f\0\0\1\0\0\0data\0\0\0\x7f", 44);
    write_file(wav, header);
    ASSERT_EQ(truncate(wav.c_str(), size), 0);

    Decoded d = decode(ogg);
    EXPECT_EQ(d.status, "UNSUPPORTED");
    EXPECT_EQ(d.reason, "not a decodable OGG Vorbis stream");
    d = decode(wav);
    EXPECT_EQ(d.status, "UNSUPPORTED");
    EXPECT_EQ(d.reason, "MP3-in-WAV: MP3 decode failed");
}

}  // namespace

namespace {

// libvorbisfile's own decode from the start, folded to mono as every decoder folds: the reference for a
// long stream, which the decoder reads in segments side by side.
std::vector<float> vorbisfile_from_the_start(const std::string& path) {
    OggVorbis_File file;
    std::vector<float> mono;
    if (ov_fopen(path.c_str(), &file) != 0) return mono;
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(&file, &pcm, 4096, &link);
        if (got == OV_HOLE) continue;
        if (got <= 0) break;
        const int channels = ov_info(&file, link)->channels;
        for (long i = 0; i < got; ++i) {
            double sum = 0.0;
            for (int c = 0; c < channels; ++c) sum += static_cast<double>(pcm[c][i]);
            mono.push_back(static_cast<float>(sum / channels));
        }
    }
    ov_clear(&file);
    return mono;
}

// Seals the Ogg page at `at` again after a change: its CRC-32 (polynomial 0x04C11DB7, no reflection,
// computed with the checksum field zero) over header and body.
void seal_page(std::string& bytes, size_t at) {
    const size_t segments = static_cast<unsigned char>(bytes[at + 26]);
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(bytes[at + 27 + i]);
    for (size_t i = 22; i < 26; ++i) bytes[at + i] = 0;
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (size_t i = 0; i < 4; ++i) bytes[at + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

// The byte offsets of a file's Ogg pages.
std::vector<size_t> page_offsets(const std::string& bytes) {
    std::vector<size_t> offsets;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 4)) offsets.push_back(at);
    return offsets;
}

}  // namespace

TEST(CompressedDecoding, LongVorbisStreamsDecodeInSegmentsAsFromTheStart) {
    TempDir dir;
    const std::string clean = dir.file("clean.ogg");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -C 3 '" + clean + "' synth 70 pinknoise vol 0.3 2>/dev/null").c_str()),
              0);
    const std::string bytes = test_support::slurp(clean);
    const std::vector<size_t> pages = page_offsets(bytes);
    ASSERT_GT(pages.size(), 20u);
    // A page in the middle whose checksum no longer holds (libvorbisfile drops it: a gap), and a last page
    // whose granule position claims ten times the length (the segments past the data are not there).
    std::string damaged = bytes;
    damaged[pages[pages.size() / 2] + 100] ^= 0x5A;
    write_file(dir.file("damaged.ogg"), damaged);
    std::string lying = bytes;
    const size_t granule = pages.back() + 6;
    uint64_t position = 0;
    for (int b = 7; b >= 0; --b) position = (position << 8) | static_cast<unsigned char>(lying[granule + b]);
    position *= 10;
    for (int b = 0; b < 8; ++b) lying[granule + b] = static_cast<char>((position >> (8 * b)) & 0xFF);
    seal_page(lying, pages.back());
    write_file(dir.file("lying.ogg"), lying);

    for (const char* name : {"clean.ogg", "damaged.ogg", "lying.ogg"}) {
        const std::vector<float> reference = vorbisfile_from_the_start(dir.file(name));
        const Decoded d = decode(dir.file(name), 0);
        ASSERT_TRUE(d.ok) << name << ": " << d.reason;
        ASSERT_GT(reference.size(), 44100u * 60) << name;
        EXPECT_EQ(d.audio.samples.size(), reference.size()) << name;
        EXPECT_TRUE(d.audio.samples == reference) << name << ": a sample differs from libvorbisfile's decode";
    }
}
