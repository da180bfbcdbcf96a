/*
 * Turns a runtime status into an error text and returns true on failure, the reverse of ort_ok.
 * The message is copied out before the status that owns it is released.
 */
#include "runtime/ort_check.h"

#include "platform/library_message.h"

#include "runtime/ort_runtime.h"

bool ort_check(OrtStatus* status, const char* context, std::string& error_text) {
    if (!status) return false;
    const std::string message = library_message(ort().GetErrorMessage(status));
    error_text = std::string(context) + ": " + (message.empty() ? "unknown ORT error" : message);
    ort().ReleaseStatus(status);
    return true;
}
