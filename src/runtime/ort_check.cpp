#include "runtime/ort_check.h"

#include "runtime/ort_runtime.h"

bool ort_check(OrtStatus* status, const char* context, std::string& error_text) {
    if (!status) return false;
    const char* message = ort().GetErrorMessage(status);
    error_text = std::string(context) + ": " + (message && *message ? message : "unknown ORT error");
    ort().ReleaseStatus(status);
    return true;
}
