#include "platform/native_path.h"

namespace kestrivo {

NativePath native_path(const std::string& utf8) { return utf8; }

std::string utf8_path(const NativePath& path) { return path; }

}  // namespace kestrivo
