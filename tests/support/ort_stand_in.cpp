// A stand-in for the ONNX Runtime library: exports OrtGetApiBase offering a chosen range of API versions
// under a chosen version text, and records which versions it was asked for. Built without the entry
// point (KESTRIVO_NO_ENTRY) it stands for a library that is not ONNX Runtime at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OrtApi;
struct OrtApiBase {
    const OrtApi* (*GetApi)(uint32_t version);
    const char* (*GetVersionString)();
};

namespace {
void* table[128];  // big enough for every slot of API version 1; never called
std::string version_text = "1.30.0";
bool has_version_text = true;
bool null_base = false;
uint32_t lowest = 1, highest = 30;
std::vector<uint32_t> requests;

const OrtApi* get_api(uint32_t version) {
    requests.push_back(version);
    return version >= lowest && version <= highest ? reinterpret_cast<const OrtApi*>(table) : nullptr;
}
const char* get_version_string() { return version_text.c_str(); }
}  // namespace

OrtApiBase stand_in_base = {get_api, get_version_string};
OrtApiBase stand_in_base_without_text = {get_api, nullptr};

extern "C" {

// text null: the base offers no GetVersionString. Versions outside [low, high] are refused.
__attribute__((visibility("default"))) void stand_in_configure(const char* text, uint32_t low, uint32_t high,
                                                               int return_null_base) {
    has_version_text = text != nullptr;
    version_text = text ? text : "";
    lowest = low;
    highest = high;
    null_base = return_null_base != 0;
    requests.clear();
}

// Copies the versions asked for so far, in order; returns how many there were.
__attribute__((visibility("default"))) size_t stand_in_requests(uint32_t* out, size_t capacity) {
    for (size_t i = 0; i < requests.size() && i < capacity; ++i) out[i] = requests[i];
    return requests.size();
}

#ifndef KESTRIVO_NO_ENTRY
__attribute__((visibility("default"))) const OrtApiBase* OrtGetApiBase() {
    if (null_base) return nullptr;
    return has_version_text ? &stand_in_base : &stand_in_base_without_text;
}
#endif
}
