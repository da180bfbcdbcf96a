#pragma once
#include "audio/decode_refusal.h"

namespace kestrivo {

// Where one file ended. Every switch over it lists every value, so a new status left unhandled is
// a compiler warning.
enum class Status {
    ai,           // scored at or above the threshold
    real,         // scored below the threshold
    no_speech,    // the speech gate found too little speech to score
    too_short,    // shorter than the model's input floor
    too_long,     // refused by the length limit before or while decoding
    preproc,      // front end only: decoded and framed, no detector
    unsupported,  // a container or coding that is not decoded
    unreadable,   // no audio could be read
    error,        // a failure after decoding (resampling, the speech gate, inference)
};

// The status as reports show it: "AI", "REAL", "NO_SPEECH", ...
const char* status_word(Status status);

// The file counts as processed (exit code, "OK" count): every status but the three failures.
bool is_processed(Status status);

// The file carries a P(fake): AI or REAL.
bool is_scored(Status status);

// The verdict of a scored file: AI when its P(fake) is at or above the threshold, else REAL.
Status verdict_at(double p_fake, float threshold);

// The status of a file its decoder refused.
Status status_of(DecodeRefusal refusal);

}  // namespace kestrivo
