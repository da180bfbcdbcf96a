#pragma once
#include <cstdint>
#include <string>

#include "platform/file_descriptor.h"

namespace kestrivo {

enum class StandardInputOutcome {
    ready,      // `file` reads what standard input delivers, from its first byte, at any offset
    too_large,  // standard input delivered more than the byte cap; nothing is kept
    failed,     // the system refused; `error` holds its reason
};

// Standard input as a file that can be read at any offset, as every decoder reads its input. A regular
// file redirected to standard input, not yet read from, is read where it is. Anything else (a pipe, a
// socket, a terminal) is read to its end into an anonymous file of its own, which goes with the
// descriptor: in memory on Linux (memfd_create), a temporary file deleted on close on Windows. At most
// `max_bytes` are taken; more is `too_large`.
StandardInputOutcome standard_input_file(uint64_t max_bytes, FileDescriptor& file, std::string& error);

}  // namespace kestrivo
