#pragma once
// Files in the general decoder's formats, made at test time from one speech recording with Debian's
// ffmpeg (AMR-NB with sox: Debian's ffmpeg has no AMR encoder), and ffmpeg's own 16 kHz mono signal of
// a file to compare with.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace test_support {

// 7.1 s of a LibriVox reading, 16 kHz mono, from Debian's pocketsphinx-testdata.
inline const std::string general_speech =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";

struct GeneralFixture {
    const char* file;     // its extension is the container's usual one
    const char* command;  // a shell command making "$out" from "$in"
};

// A video stream comes first where there is one, so that the audio is never the first stream.
inline const std::vector<GeneralFixture>& general_fixtures() {
#define KESTRIVO_FFMPEG "ffmpeg -nostdin -v error -y "
#define KESTRIVO_VIDEO "-f lavfi -i color=c=gray:s=32x32:r=5 "
    static const std::vector<GeneralFixture> table = {
        {"opus.opus", KESTRIVO_FFMPEG "-i \"$in\" -c:a libopus -b:a 32k \"$out\""},
        {"opus.webm", KESTRIVO_FFMPEG "-i \"$in\" -c:a libopus -b:a 32k \"$out\""},
        {"opus_in_mp4.mp4", KESTRIVO_FFMPEG "-i \"$in\" -c:a libopus -b:a 32k \"$out\""},
        {"aac.m4a", KESTRIVO_FFMPEG "-i \"$in\" -c:a aac -b:a 64k \"$out\""},
        {"aac_48k_stereo.m4a", KESTRIVO_FFMPEG "-i \"$in\" -ar 48000 -ac 2 -c:a aac -b:a 96k \"$out\""},
        {"alac.m4a", KESTRIVO_FFMPEG "-i \"$in\" -c:a alac \"$out\""},
        {"aac.mov", KESTRIVO_FFMPEG "-i \"$in\" -c:a aac \"$out\""},
        {"adts.aac", KESTRIVO_FFMPEG "-i \"$in\" -c:a aac \"$out\""},
        {"vorbis.mkv", KESTRIVO_FFMPEG "-i \"$in\" -c:a libvorbis \"$out\""},
        {"video_aac.mp4", KESTRIVO_FFMPEG KESTRIVO_VIDEO "-i \"$in\" -shortest -c:v mpeg4 -c:a aac \"$out\""},
        {"video_mp3.avi", KESTRIVO_FFMPEG KESTRIVO_VIDEO "-i \"$in\" -shortest -c:v mpeg4 -c:a libmp3lame \"$out\""},
        {"video_opus.mkv", KESTRIVO_FFMPEG KESTRIVO_VIDEO "-i \"$in\" -shortest -c:v mpeg4 -c:a libopus \"$out\""},
        {"wma.wma", KESTRIVO_FFMPEG "-i \"$in\" -c:a wmav2 \"$out\""},
        {"ac3.ac3", KESTRIVO_FFMPEG "-i \"$in\" -c:a ac3 \"$out\""},
        {"eac3.eac3", KESTRIVO_FFMPEG "-i \"$in\" -c:a eac3 \"$out\""},
        {"gsm.mov", KESTRIVO_FFMPEG "-i \"$in\" -ar 8000 -c:a libgsm \"$out\""},
        {"amr_nb.amr", "sox -R \"$in\" -r 8000 -t amr-nb \"$out\""},
        {"amr_nb.3gp",
         "sox -R \"$in\" -r 8000 -t amr-nb \"$out.amr\" && " KESTRIVO_FFMPEG "-i \"$out.amr\" -c:a copy \"$out\""},
        // MPEG audio after bytes that are neither a frame nor a tag: FFmpeg's probe finds it.
        {"mp3_after_junk.mp3",
         "{ head -c 3000 /dev/zero; " KESTRIVO_FFMPEG "-i \"$in\" -c:a libmp3lame -f mp3 -; } > \"$out\""},
    };
#undef KESTRIVO_VIDEO
#undef KESTRIVO_FFMPEG
    return table;
}

// Makes the fixture named `file` at `path` from the speech recording; false when the tool fails.
inline bool make_general_fixture(const GeneralFixture& fixture, const std::string& path) {
    const std::string command = "in='" + general_speech + "' out='" + path + "'; " + fixture.command;
    return std::system(command.c_str()) == 0;
}

// What ffmpeg itself makes of a file's first audio stream with the given output options (for example
// "-ac 1 -ar 16000"), as 32-bit floats.
inline std::vector<float> ffmpeg_signal(const std::string& path, const std::string& options) {
    const std::string raw = path + ".ffmpeg.f32";
    const std::string command =
        "ffmpeg -nostdin -v quiet -y -i '" + path + "' -map 0:a:0 " + options + " -f f32le '" + raw + "'";
    std::vector<float> signal;
    if (std::system(command.c_str()) != 0) return signal;
    const std::string bytes = slurp(raw);
    signal.resize(bytes.size() / sizeof(float));
    if (!signal.empty()) std::memcpy(signal.data(), bytes.data(), signal.size() * sizeof(float));
    return signal;
}

}  // namespace test_support
