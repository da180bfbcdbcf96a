// Files the WAV library refuses: the RIFF walk explains why, with a status and one line.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wav_decoder.h"
#include "audio/wav_probe.h"
#include "support/decode_file.h"
#include "support/run_program.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

using Bytes = std::string;

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12. le32 puts the low half
// first in the same way.
Bytes le16(uint16_t v) { return Bytes{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
Bytes le32(uint32_t v) { return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16)); }

// id, size (the payload's own unless given), payload, and the pad byte after an odd payload.
Bytes chunk(const Bytes& id, const Bytes& payload) {
    // The size counts the payload without its pad: "abc" declares 3 but takes 12 bytes, 4 for the
    // id, 4 for the size, 3 of payload and 1 of padding. The next chunk thus starts at an even
    // offset.
    return id + le32(static_cast<uint32_t>(payload.size())) + payload + (payload.size() % 2 ? Bytes(1, '\0') : "");
}
// For sizes that contradict the payload, such as 0xFFFFFFFF declared over 10 bytes. No pad byte is
// added.
Bytes chunk_declaring(const Bytes& id, uint32_t size, const Bytes& payload) { return id + le32(size) + payload; }

// The 16 bytes of a basic 'fmt ' body in file order. The byte rate is derived as rate times block
// align, 8000 * 2 = 16000 for odd_tag below. The bit depth fills the last two bytes, so a body cut
// to 14 bytes lacks it and is reported as 0-bit.
Bytes fmt_payload(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t block_align) {
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * block_align) + le16(block_align) + le16(bits);
}

// The size covers the form word and the chunks, but not the magic or the size field itself:
// riff("") announces 4 in a file of 12 bytes.
Bytes riff(const Bytes& chunks, const Bytes& magic = "RIFF", const Bytes& form = "WAVE") {
    return magic + le32(static_cast<uint32_t>(4 + chunks.size())) + form + chunks;
}

// Tags without a name, here 0x0000 and 0x1234, must give the fallback text, because the name goes
// straight into the reason line.
TEST(WavProbe, FormatTagNames) {
    const std::pair<uint16_t, const char*> names[] = {
        {0x0001, "PCM"},           {0x0002, "MS-ADPCM"},
        {0x0003, "IEEE float"},    {0x0006, "A-law"},
        {0x0007, "mu-law"},        {0x0011, "IMA/DVI-ADPCM"},
        {0x0031, "GSM 6.10"},      {0x0045, "G.726 ADPCM"},
        {0x0055, "MP3"},           {0xFFFE, "WAVE_FORMAT_EXTENSIBLE"},
        {0x0000, "unknown codec"}, {0x1234, "unknown codec"},
    };
    for (auto [tag, name] : names) EXPECT_STREQ(format_tag_name(tag), name) << tag;
}

// Chunk order decides the result: the last whole 'fmt ' before 'data' is the one reported, and a
// 'fmt ' after 'data' counts as none. UNSUPPORTED needs both chunks; a file lacking either one is
// UNREADABLE.
TEST(WavProbe, RefusedFilesGetTheWalksStatusAndReason) {
    const Bytes pcm_data = chunk("data", Bytes(100, '\0'));
    // A whole 16-byte body whose tag has no name, so these cases are refused for their codec while
    // the other fields stay plausible.
    const Bytes odd_tag = fmt_payload(0x1234, 1, 8000, 16, 2);
    const Bytes unknown_guid(16, '\x99');
    const struct {
        const char* name;
        // A std::string, since the content holds zero bytes that would end a C string early.
        Bytes content;
        const char* status;
        const char* reason;
    } cases[] = {
        {"gsm", riff(chunk("fmt ", fmt_payload(0x0031, 1, 8000, 0, 65)) + chunk("data", Bytes(650, '\0'))),
         "UNSUPPORTED", "format 0x0031 (GSM 6.10), 1 ch, 8000 Hz, 0-bit, data 650 bytes"},
        {"g726", riff(chunk("fmt ", fmt_payload(0x0045, 1, 8000, 4, 1)) + pcm_data), "UNSUPPORTED",
         "format 0x0045 (G.726 ADPCM), 1 ch, 8000 Hz, 4-bit, data 100 bytes"},
        {"extensible",
         riff(chunk("fmt ", fmt_payload(0xFFFE, 2, 44100, 16, 4) + le16(22) + le16(16) + le32(3) + unknown_guid) +
              pcm_data),
         "UNSUPPORTED", "format 0xFFFE (WAVE_FORMAT_EXTENSIBLE), 2 ch, 44100 Hz, 16-bit, data 100 bytes"},
        {"tag_zero", riff(chunk("fmt ", fmt_payload(0x0000, 2, 22050, 8, 2)) + pcm_data), "UNSUPPORTED",
         "format 0x0000 (unknown codec), 2 ch, 22050 Hz, 8-bit, data 100 bytes"},
        {"huge_data", riff(chunk("fmt ", odd_tag) + chunk_declaring("data", 0xFFFFFFFF, Bytes(10, '\0'))),
         "UNSUPPORTED", "format 0x1234 (unknown codec), 1 ch, 8000 Hz, 16-bit, data 4294967295 bytes"},
        // Odd sizes: a chunk before 'fmt ' and an over-long odd 'fmt ' are both skipped with their pad byte.
        {"odd_chunks",
         riff(chunk("junk", "abc") + chunk("fmt ", odd_tag + "xyz") + chunk("LIST", "q") +
              chunk("data", Bytes(101, '\0'))),
         "UNSUPPORTED", "format 0x1234 (unknown codec), 1 ch, 8000 Hz, 16-bit, data 101 bytes"},
        {"fmt_14_bytes", riff(chunk("fmt ", odd_tag.substr(0, 14)) + pcm_data), "UNSUPPORTED",
         "format 0x1234 (unknown codec), 1 ch, 8000 Hz, 0-bit, data 100 bytes"},
        {"later_fmt_wins",
         riff(chunk("fmt ", fmt_payload(0x0031, 1, 8000, 0, 65)) + chunk("fmt ", fmt_payload(0x4321, 3, 1000, 12, 6)) +
              pcm_data),
         "UNSUPPORTED", "format 0x4321 (unknown codec), 3 ch, 1000 Hz, 12-bit, data 100 bytes"},
        {"no_data", riff(chunk("fmt ", odd_tag) + chunk("LIST", "info")), "UNREADABLE",
         "format 0x1234 (unknown codec), 1 ch, 8000 Hz, 16-bit, but no 'data' chunk"},
        // A truncated second 'fmt ' ends the walk; the first one's fields stand.
        {"truncated_fmt", riff(chunk("fmt ", odd_tag) + chunk_declaring("fmt ", 16, "\x31\x00\x01")), "UNREADABLE",
         "format 0x1234 (unknown codec), 1 ch, 8000 Hz, 16-bit, but no 'data' chunk"},
        {"data_before_fmt", riff(pcm_data + chunk("fmt ", fmt_payload(0x0001, 1, 8000, 16, 2))), "UNREADABLE",
         "no 'fmt ' chunk"},
        {"only_truncated_fmt", riff(chunk_declaring("fmt ", 16, Bytes(10, '\x01'))), "UNREADABLE", "no 'fmt ' chunk"},
        {"header_only", riff(""), "UNREADABLE", "no 'fmt ' chunk"},
        {"rf64", riff(chunk("fmt ", odd_tag) + pcm_data, "RF64"), "UNREADABLE", "not a RIFF/WAVE container"},
        {"riff_avi", riff(chunk("fmt ", odd_tag) + pcm_data, "RIFF", "AVI "), "UNREADABLE",
         "not a RIFF/WAVE container"},
        {"text", "this is plain text, not a sound file\n", "UNREADABLE", "not a RIFF/WAVE container"},
        {"eleven_bytes", Bytes("RIFF\0\0\0\0WAV", 11), "UNREADABLE", "file too small to be a WAV"},
        {"empty", "", "UNREADABLE", "file too small to be a WAV"},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".wav");
        std::ofstream(path, std::ios::binary) << c.content;
        DecodedAudio audio;
        DecodeRefusal refusal{};
        // A refusal that left the reason unwritten would show up as "unset".
        std::string reason = "unset";
        EXPECT_FALSE(test_support::decode_file_with(decode_wav, path, 3600.0, audio, refusal, reason));
        // Wrapping the expected word in a std::string makes this a comparison of text, not of
        // pointers.
        EXPECT_EQ(status_word(status_of(refusal)), std::string(c.status));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(WavProbe, MissingFileCannotBeOpened) {
    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason;
    EXPECT_FALSE(test_support::decode_file_with(decode_wav, "/nonexistent/dir/clip.wav", 3600.0, audio, refusal, reason));
    EXPECT_EQ(refusal, DecodeRefusal::unreadable);
    EXPECT_EQ(reason, "cannot open file: No such file or directory");
}

// Accepted by the library, yet no whole frame to decode.
TEST(WavProbe, EmptyDataChunkHasNoAudioFrames) {
    test_support::TempDir dir;
    const std::string path = dir.file("empty_data.wav");
    // The RIFF size is 4 + 24 + 8 = 36 and the data size is 0. The format is plain PCM, so the
    // refusal comes from the missing frames and not from the codec.
    std::ofstream(path, std::ios::binary)
        << riff(chunk("fmt ", fmt_payload(0x0001, 1, 8000, 16, 2)) + chunk("data", ""));
    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason;
    EXPECT_FALSE(test_support::decode_file_with(decode_wav, path, 3600.0, audio, refusal, reason));
    EXPECT_EQ(refusal, DecodeRefusal::unreadable);
    EXPECT_EQ(reason, "no audio frames (empty or unreadable data chunk)");
}

}  // namespace
