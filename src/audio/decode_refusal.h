#pragma once

namespace kestrivo {

// Why a decoder gave no audio. The pipeline turns each into the file's status.
enum class DecodeRefusal {
    unreadable,   // no audio could be read: missing, damaged, not the container it claims, a link
    unsupported,  // a readable container holding what is not decoded (a codec, a rate above the limit)
    too_long,     // longer than --max-seconds or the frame budget; refused before or while decoding
};

}  // namespace kestrivo
