#include "platform/paths.h"

namespace kestrivo {

size_t extension_dot(const std::string& path) {
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return std::string::npos;
    size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos && sep > dot) return std::string::npos;
    return dot;
}

}  // namespace kestrivo
