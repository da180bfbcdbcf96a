#pragma once

namespace kestrivo {

// The version string shown by the usage text, --version and --about.
inline constexpr const char* kestrivo_version = KESTRIVO_VERSION;

}  // namespace kestrivo
