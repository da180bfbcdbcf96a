/*
 * Runs open, probe, choose and decode in that order on one descriptor; the first step to fail ends
 * the call with false.
 */
#include "audio/decode_source.h"

#include "audio/chunked_decode.h"
#include "audio/content_kind.h"
#include "audio/decoder_choice.h"

namespace kestrivo {

bool decode_source(AudioSource& source, double max_seconds, DecodedAudio& audio, DecodeRefusal& refusal,
                   std::string& reason) {
    if (!source.open(refusal, reason)) return false;
    ContentKind kind = ContentKind::empty;
    if (!identify_content(source.descriptor(), kind))
        return refuse(refusal, reason, DecodeRefusal::unreadable, "cannot read file");
    const DecoderFunction decoder = decoder_for(kind);
    // Null is what decoder_for returns for ContentKind::empty, so it must be caught before the
    // call below.
    if (decoder == nullptr) return refuse(refusal, reason, DecodeRefusal::unreadable, "empty file");
    return decoder(source.descriptor(), max_seconds, audio, refusal, reason);
}

}  // namespace kestrivo
