/*
 * Names, writes and recognises the 16 kHz WAV dumps. write_dump sets the software name that
 * carries_dump_mark later looks for, so both must use dump_mark.
 */
#include "pipeline/dump_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/paths.h"

namespace kestrivo {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

bool is_wav_extension(const std::string& extension) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "WAV" and "Wav" match too.
    return extension.size() == 3 && (extension[0] | 0x20) == 'w' && (extension[1] | 0x20) == 'a' &&
           (extension[2] | 0x20) == 'v';
}

}  // namespace

std::string dump_path_for(const std::string& input_path) {
    const size_t dot = extension_dot(input_path);
    // A name without an extension, or ending in a dot, is kept whole: "take." gives
    // "take._16k.wav".
    if (dot == std::string::npos || dot + 1 == input_path.size()) return input_path + "_16k.wav";
    const std::string stem = input_path.substr(0, dot), extension = input_path.substr(dot + 1);
    // human.flac, human.mp3 and human.ogg must not share one dump.
    return is_wav_extension(extension) ? stem + "_16k.wav" : stem + "_" + extension + "_16k.wav";
}

short dump_sample_value(float x) {
    if (x > 1.0f) return 32767;
    // The product is rounded, halves away from zero: 0.5 becomes 16383.5 and then 16384.
    return static_cast<short>(std::lroundf(std::max(x, -1.0f) * 32767.0f));
}

const char* const dump_mark = "Kestrivo 16 kHz dump";

bool carries_dump_mark(int fd) {
    SF_INFO info{};
    // SF_FALSE leaves the descriptor open when the sound file closes, so it remains the caller's
    // to close.
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
    if (!file || (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) return false;
    const char* software = sf_get_string(file.get(), SF_STR_SOFTWARE);
    // libsndfile adds its own name after ours.
    return software != nullptr && std::strncmp(software, dump_mark, std::strlen(dump_mark)) == 0;
}

bool write_dump(const DumpPlace& place, const std::vector<float>& signal) {
    std::string error;
    return place.folder->replace_file(
        place.name,
        [&](int fd, std::string&) {
            SF_INFO info{};
            info.samplerate = 16000;
            info.channels = 1;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
            // A dump without the mark could not be recognised later, so failing to set it fails
            // the write.
            if (!file || sf_set_string(file.get(), SF_STR_SOFTWARE, dump_mark) != 0) return false;
            std::vector<short> pcm(signal.size());
            for (size_t i = 0; i < signal.size(); ++i) pcm[i] = dump_sample_value(signal[i]);
            // With one channel a frame is one sample, so the count compares directly with the
            // vector's size. release() keeps the closer from closing the handle a second time.
            const sf_count_t written = sf_writef_short(file.get(), pcm.data(), static_cast<sf_count_t>(pcm.size()));
            // Closing writes the header's sizes; a failed close means the file on disk is not complete.
            return written == static_cast<sf_count_t>(pcm.size()) && sf_close(file.release()) == 0;
        },
        error);
}

}  // namespace kestrivo
