#pragma once
// Writes small test WAV files through libsndfile.
#include <sndfile.h>

#include <string>
#include <vector>

namespace test_support {

// Writes interleaved float samples with the given libsndfile format; true on success.
inline bool write_sound_file(const std::string& path, const std::vector<float>& interleaved, int rate, int channels,
                             int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels));
    bool ok = sf_writef_float(f, interleaved.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

}  // namespace test_support
