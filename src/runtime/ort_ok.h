#pragma once
#include <string>

#include "runtime/ort_api.h"

namespace kestrivo {

// The check after every runtime call that returns a status. A null status is success: returns true and
// leaves `error_text` alone. Otherwise replaces `error_text` with context + ": " + the runtime's message
// on one line (see library_message), releases the status and returns false.
bool ort_ok(OrtStatus* status, const char* context, std::string& error_text);

}  // namespace kestrivo
