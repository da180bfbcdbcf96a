// The decoder follows a file's first bytes, never its name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "audio/content_kind.h"
#include "audio/decoder_choice.h"
#include "platform/file_descriptor.h"
#include "support/decode_file.h"
#include "support/run_program.h"
#include "support/status_printing.h"

using namespace kestrivo;
using namespace std::string_literals;

namespace {

using test_support::TempDir;

const std::string fixtures = std::string(KESTRIVO_FIXTURES) + "/audio/";

std::string bytes(const char* text, size_t size) { return std::string(text, size); }

// The first page of an Ogg stream whose first packet starts with `packet`, with `segments` lacing values.
std::string ogg_page(const std::string& packet, unsigned char segments = 1) {
    std::string page = bytes("OggS\0\2\0\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0", 26);
    page += static_cast<char>(segments);
    page += std::string(segments, static_cast<char>(packet.size()));
    return page + packet;
}

const char* kind_name(ContentKind kind) {
    switch (kind) {
        case ContentKind::empty: return "empty";
        case ContentKind::wav_family: return "wav_family";
        case ContentKind::flac: return "flac";
        case ContentKind::ogg_vorbis: return "ogg_vorbis";
        case ContentKind::mpeg_audio: return "mpeg_audio";
        case ContentKind::other: return "other";
    }
    return "?";
}

TEST(ContentKind, FirstBytesDecide) {
    const struct {
        const char* label;
        std::string head;
        const char* kind;
    } cases[] = {
        {"empty", "", "empty"},
        {"RIFF WAVE", "RIFF\x24\0\0\0WAVEfmt "s, "wav_family"},
        {"RIFF too short for a form type", "RIFF", "wav_family"},
        {"RIFX", "RIFX\0\0\0\x24WAVE"s, "wav_family"},
        {"RF64", "RF64\xff\xff\xff\xffWAVEds64", "wav_family"},
        {"RIFF AVI", "RIFF\0\0\0\0AVI LIST"s, "other"},
        {"Wave64", "riff\x2e\x91\xcf\x11", "wav_family"},
        {"AIFF", "FORM\0\0\0\0AIFF"s, "wav_family"},
        {"Sun .snd", ".snd\0\0\0\x18"s, "wav_family"},
        {"CAF", "caff\0\1\0\0desc"s, "wav_family"},
        {"NIST SPHERE", "NIST_1A\n   1024\n", "wav_family"},
        {"Creative Voice", "Creative Voice File\x1a", "wav_family"},
        {"FLAC", "fLaC\0\0\0\x22"s, "flac"},
        {"Ogg Vorbis", ogg_page(bytes("\x01vorbis\0\0\0\0\x01", 12)), "ogg_vorbis"},
        {"Ogg Vorbis after a long segment table", ogg_page(bytes("\x01vorbis", 7), 200), "ogg_vorbis"},
        {"Ogg Opus", ogg_page("OpusHead\x01\x01"), "other"},
        {"Ogg FLAC",
         ogg_page("\x7f"
                  "FLAC\x01"),
         "other"},
        {"Ogg page cut short", "OggS\0\2"s, "other"},
        {"ID3 tag", "ID3\x04\0\0\0\0\0\x10"s, "mpeg_audio"},
        {"MPEG-1 layer III", "\xff\xfb\x90\x64", "mpeg_audio"},
        {"MPEG-2 layer III", "\xff\xf3\x48\xc4", "mpeg_audio"},
        {"MPEG-1 layer II", "\xff\xfd\x90\x04", "mpeg_audio"},
        {"MPEG-1 layer I", "\xff\xff\x90\x04", "mpeg_audio"},
        {"ADTS AAC (layer bits 00)", "\xff\xf1\x50\x80", "other"},
        {"MPEG sync, reserved version", "\xff\xeb\x90\x64", "other"},
        {"MPEG sync, bitrate index 15", "\xff\xfb\xf0\x64", "other"},
        {"MPEG sync, reserved rate", "\xff\xfb\x9c\x64", "other"},
        {"MP4",
         bytes("\0\0\0\x20"
               "ftypM4A ",
               12),
         "other"},
        {"Matroska", "\x1a\x45\xdf\xa3", "other"},
        {"AMR", "#!AMR\n", "other"},
        {"text", "This is a text file.\n", "other"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(kind_name(kind_of_head(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size())),
                     c.kind)
            << c.label;
}

// An ID3v2 tag is looked past: what follows it decides between MP3, FLAC and ADTS AAC.
TEST(ContentKind, WhatFollowsAnId3TagDecides) {
    // A tag of 20 bytes after its header (sizes are 7 bits per byte), and one with a footer as well.
    const std::string tag = bytes("ID3\x04\0\0\0\0\0\x14", 10) + std::string(20, '\0');
    const std::string tag_with_footer =
        bytes("ID3\x04\0\x10\0\0\0\x14", 10) + std::string(20, '\0') + bytes("3DI\x04\0\x10\0\0\0\x14", 10);
    const struct {
        const char* label;
        std::string content;
        const char* kind;
    } cases[] = {
        {"MPEG frame", tag + "\xff\xfb\x90\x64", "mpeg_audio"},
        {"padding (libmpg123 looks further)", tag + std::string(100, '\0'), "mpeg_audio"},
        {"nothing", tag, "mpeg_audio"},
        {"FLAC", tag + "fLaC", "flac"},
        {"ADTS AAC", tag + "\xff\xf1\x50\x80", "other"},
        {"two tags, then ADTS AAC", tag + tag + "\xff\xf1\x50\x80", "other"},
        {"a tag with a footer, then FLAC", tag_with_footer + "fLaC", "flac"},
        {"a tag that claims more than the file", bytes("ID3\x04\0\0\x7f\x7f\x7f\x7f", 10), "mpeg_audio"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("content");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        FileDescriptor file;
        std::string error;
        ASSERT_EQ(open_regular_file(path, file, error), OpenOutcome::opened) << error;
        ContentKind kind{};
        ASSERT_TRUE(identify_content(file.get(), kind)) << c.label;
        EXPECT_STREQ(kind_name(kind), c.kind) << c.label;
    }
}

// Each fixture decodes the same under another format's name as under its own.
TEST(ContentKind, TheNameOfAFilePlaysNoPart) {
    TempDir dir;
    for (const char* name : {"flac16_2ch.flac", "mp3_cbr_44100_2ch.mp3", "vorbis_22050_2ch.ogg",
                             "mp3_in_wav_22050_1ch.wav", "opus_48000_1ch.ogg"}) {
        DecodedAudio own, renamed;
        DecodeRefusal refusal{};
        std::string reason;
        ASSERT_TRUE(test_support::decode_file(fixtures + name, 0, own, refusal, reason)) << name << " " << reason;
        for (const char* extension : {".wav", ".mp3", ".flac", ".ogg", ".m4a", ""}) {
            const std::string copy = dir.file(std::string("copy") + extension);
            std::ofstream(copy, std::ios::binary | std::ios::trunc) << test_support::slurp(fixtures + name);
            ASSERT_TRUE(test_support::decode_file(copy, 0, renamed, refusal, reason))
                << name << " as " << copy << ": " << reason;
            EXPECT_EQ(renamed.samples, own.samples) << name << " as " << copy;
            EXPECT_EQ(renamed.sample_rate, own.sample_rate) << name << " as " << copy;
        }
    }
}

// Content no decoder takes is named in the reason; a file with no bytes is unreadable.
TEST(ContentKind, UnknownContentIsNamed) {
    TempDir dir;
    const struct {
        std::string content;
        const char* status;
        const char* reason;
    } cases[] = {
        {"", "UNREADABLE", "empty file"},
        {"not audio\n", "UNSUPPORTED", "no decoder for this content (text \"not audio\")"},
        {"Name,Score\r\nfirst,1\r\n", "UNSUPPORTED", "no decoder for this content (text \"Name,Score  firs\")"},
        {bytes("\x7f"
               "ELF\2\1\1\0\0\0\0\0\0\0\0\0\3\0",
               18),
         "UNSUPPORTED", "no decoder for this content (bytes 7F 45 4C 46 02 01 01 00)"},
        {bytes("\0\1", 2), "UNSUPPORTED", "no decoder for this content (bytes 00 01)"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("content.wav");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        DecodedAudio audio;
        DecodeRefusal refusal{};
        std::string reason;
        EXPECT_FALSE(test_support::decode_file(path, 0, audio, refusal, reason));
        EXPECT_STREQ(status_word(status_of(refusal)), c.status) << c.reason;
        EXPECT_EQ(reason, c.reason);
    }
}

}  // namespace
