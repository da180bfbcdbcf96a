#pragma once
#include <string>

#include "audio/decode_refusal.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

// Opens a decoder's input once (open_regular_file); every decoder then reads only that descriptor.
// A symbolic link or a file of another kind is UNREADABLE with the platform's reason; any other
// failure (a missing file, no permission) is UNREADABLE with the decoder's own `cannot_open_reason` and
// the system's reason after it ("cannot open file: No such file or directory").
bool open_source_file(const std::string& path, FileDescriptor& file, const char* cannot_open_reason,
                      DecodeRefusal& refusal, std::string& reason, LastLink link = LastLink::refuse);

}  // namespace kestrivo
