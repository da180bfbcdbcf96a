#include "audio/wav_decoder.h"

#include <sndfile.h>

#include <utility>

#include "audio/buffered_input.h"
#include "audio/mp3_in_wav.h"
#include "audio/sndfile_stream.h"
#include "audio/wav_probe.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

constexpr uint16_t mp3_format_tag = 0x0055;

constexpr SndfileDecodeRules wav_rules{16384, "invalid header (0 channels or 0 Hz)",
                                       "no audio frames (empty or unreadable data chunk)"};

// libsndfile can decode MP3 carried in a RIFF/WAVE file itself; such files take the in-memory MP3
// path instead, so that they get its limit and texts whatever the WAV library can do.
bool is_mp3_in_riff(const SF_INFO& info) {
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
           (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MPEG_LAYER_III;
}

// libsndfile reads through these from a buffered input instead of its own 8 KB reads of the descriptor.
sf_count_t input_length(void* input) { return static_cast<sf_count_t>(static_cast<BufferedInput*>(input)->size()); }

sf_count_t input_seek(sf_count_t offset, int whence, void* input) {
    return static_cast<BufferedInput*>(input)->seek(offset, whence);
}

sf_count_t input_read(void* buffer, sf_count_t bytes, void* input) {
    const long long got = static_cast<BufferedInput*>(input)->read(buffer, static_cast<size_t>(bytes));
    return got < 0 ? 0 : got;
}

sf_count_t no_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t input_tell(void* input) { return static_cast<sf_count_t>(static_cast<BufferedInput*>(input)->position()); }

}  // namespace

bool decode_wav(int fd, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal, std::string& reason) {
    const long long size = file_size(fd);
    BufferedInput buffered(fd, 0, size > 0 ? static_cast<uint64_t>(size) : 0);  // outlives the handle
    SF_VIRTUAL_IO io{input_length, input_seek, input_read, no_write, input_tell};
    SF_INFO info{};
    SndfileHandle file(sf_open_virtual(&io, SFM_READ, &info, &buffered));
    if (file && !is_mp3_in_riff(info))
        return decode_sndfile_stream(std::move(file), info, wav_rules, max_seconds, audio, refusal, reason);
    file.reset();

    WavProbe probe = probe_wav(fd);
    if (probe.fmt_read && probe.format_tag == mp3_format_tag)
        return decode_mp3_in_wav(fd, max_seconds, audio, refusal, reason);
    refusal = probe.refusal;
    reason = probe.reason;
    return false;
}

}  // namespace kestrivo
