#include "audio/wav_decoder.h"

#include <sndfile.h>

#include <utility>

#include "audio/mp3_in_wav.h"
#include "audio/sndfile_stream.h"
#include "audio/source_file.h"
#include "audio/wav_probe.h"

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

}  // namespace

bool decode_wav(const std::string& path, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal,
                std::string& reason) {
    FileDescriptor input;
    if (!open_source_file(path, input, "cannot open file", refusal, reason)) return false;
    SF_INFO info{};
    // The library closes a descriptor it failed to open even when told not to, so it gets its own.
    SndfileHandle file(sf_open_fd(input.duplicate(), SFM_READ, &info, SF_TRUE));
    if (file && !is_mp3_in_riff(info))
        return decode_sndfile_stream(std::move(file), info, wav_rules, max_seconds, audio, refusal, reason);
    file.reset();

    WavProbe probe = probe_wav(input.get());
    if (probe.fmt_read && probe.format_tag == mp3_format_tag)
        return decode_mp3_in_wav(input.get(), max_seconds, audio, refusal, reason);
    refusal = probe.refusal;
    reason = probe.reason;
    return false;
}

}  // namespace kestrivo
