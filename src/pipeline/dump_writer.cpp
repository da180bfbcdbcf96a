#include "pipeline/dump_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/paths.h"

namespace kestrivo {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

bool is_wav_extension(const std::string& extension) {
    return extension.size() == 3 && (extension[0] | 0x20) == 'w' && (extension[1] | 0x20) == 'a' &&
           (extension[2] | 0x20) == 'v';
}

}  // namespace

std::string dump_path_for(const std::string& input_path) {
    const size_t dot = extension_dot(input_path);
    if (dot == std::string::npos || dot + 1 == input_path.size()) return input_path + "_16k.wav";
    const std::string stem = input_path.substr(0, dot), extension = input_path.substr(dot + 1);
    // human.flac, human.mp3 and human.ogg must not share one dump.
    return is_wav_extension(extension) ? stem + "_16k.wav" : stem + "_" + extension + "_16k.wav";
}

short dump_sample_value(float x) {
    if (x > 1.0f) return 32767;
    return static_cast<short>(std::lroundf(std::max(x, -1.0f) * 32767.0f));
}

bool write_dump(const std::string& dump_path, const std::vector<float>& signal) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(dump_path.c_str(), SFM_WRITE, &info));
    if (!file) return false;
    std::vector<short> pcm(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) pcm[i] = dump_sample_value(signal[i]);
    sf_count_t written = sf_writef_short(file.get(), pcm.data(), static_cast<sf_count_t>(pcm.size()));
    // Closing flushes the header; a failed close means the file on disk is not complete.
    return written == static_cast<sf_count_t>(pcm.size()) && sf_close(file.release()) == 0;
}

}  // namespace kestrivo
