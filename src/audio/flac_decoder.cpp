#include "audio/flac_decoder.h"

#include <sndfile.h>

#include <utility>

#include "audio/chunked_decode.h"
#include "audio/sndfile_stream.h"

namespace {

constexpr SndfileDecodeRules flac_rules{8192, "invalid FLAC (0 channels or 0 Hz)", "FLAC decoded to no frames"};

}  // namespace

bool decode_flac(const std::string& path, double max_seconds, DecodedAudio& audio, std::string& status,
                 std::string& reason) {
    SF_INFO info{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    // libsndfile recognises many containers by content; a .flac file must hold a FLAC stream.
    if (!file || (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC)
        return refuse(status, reason, "UNREADABLE", "not a decodable FLAC stream");
    return decode_sndfile_stream(std::move(file), info, flac_rules, max_seconds, audio, status, reason);
}
