/*
 * Turns a status into its report word and its counting class, and derives statuses from a score or
 * a decoder's refusal.
 */
#include "pipeline/file_status.h"

namespace kestrivo {

const char* status_word(Status status) {
    switch (status) {
        case Status::ai: return "AI";
        case Status::real: return "REAL";
        case Status::no_speech: return "NO_SPEECH";
        case Status::too_short: return "TOO_SHORT";
        case Status::too_long: return "TOO_LONG";
        case Status::preproc: return "PREPROC";
        case Status::unsupported: return "UNSUPPORTED";
        case Status::unreadable: return "UNREADABLE";
        case Status::error: return "ERROR";
    }
    return "ERROR";  // not reached: the switch covers every value
}

bool is_processed(Status status) {
    switch (status) {
        case Status::ai:
        case Status::real:
        case Status::no_speech:
        case Status::too_short:
        // Files refused for length count as processed, although they were never scored.
        case Status::too_long:
        case Status::preproc: return true;
        case Status::unsupported:
        case Status::unreadable:
        case Status::error: return false;
    }
    // Only a value outside the enum gets here, and it counts as a failure.
    return false;
}

bool is_scored(Status status) { return status == Status::ai || status == Status::real; }

Status verdict_at(double p_fake, float threshold) {
    // The threshold is widened, not the score rounded: 0.7f becomes about 0.699999988, so a score
    // of 0.69999999 is AI.
    return p_fake >= static_cast<double>(threshold) ? Status::ai : Status::real;
}

Status status_of(DecodeRefusal refusal) {
    switch (refusal) {
        case DecodeRefusal::unreadable: return Status::unreadable;
        case DecodeRefusal::unsupported: return Status::unsupported;
        case DecodeRefusal::too_long: return Status::too_long;
    }
    // A refusal outside the enum is still reported as a failure.
    return Status::unreadable;
}

}  // namespace kestrivo
