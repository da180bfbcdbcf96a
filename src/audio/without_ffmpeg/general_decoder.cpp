// The general decoder of a build without FFmpeg's libraries (the Windows one): every input the
// dedicated decoders do not take is refused, saying what it starts with and why it is not read.
#include "audio/general_decoder.h"

#include "audio/content_kind.h"

namespace kestrivo {

std::string general_decoder_problem() {
    return "this build has no FFmpeg for Opus, AAC, video containers, AMR, WMA and AC-3";
}

bool decode_general(int fd, double, DecodedAudio&, DecodeRefusal& refusal, std::string& reason) {
    refusal = DecodeRefusal::unsupported;
    reason = "no decoder for this content (" + describe_first_bytes(fd) + "): " + general_decoder_problem();
    return false;
}

}  // namespace kestrivo
