#pragma once
#include <ostream>

#include "pipeline/file_status.h"

namespace kestrivo {

// Statuses print as their report word in test messages and failed expectations.
inline std::ostream& operator<<(std::ostream& os, Status status) { return os << status_word(status); }
inline std::ostream& operator<<(std::ostream& os, DecodeRefusal refusal) { return os << status_of(refusal); }

}  // namespace kestrivo
