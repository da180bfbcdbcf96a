/*
 * Copies the runtime's message into a string before ReleaseStatus frees the status that owns it.
 * An empty message becomes "unknown ORT error", so a failure never ends in a bare context.
 */
#include "runtime/ort_ok.h"

#include "platform/library_message.h"
#include "runtime/ort_runtime.h"

namespace kestrivo {

bool ort_ok(OrtStatus* status, const char* context, std::string& error_text) {
    if (!status) return true;
    const std::string message = library_message(ort().GetErrorMessage(status));
    error_text = std::string(context) + ": " + (message.empty() ? "unknown ORT error" : message);
    ort().ReleaseStatus(status);
    return false;
}

}  // namespace kestrivo
