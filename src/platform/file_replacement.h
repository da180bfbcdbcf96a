#pragma once
#include <string>
#include <string_view>

namespace kestrivo {

// Writes `content` as the whole of the file at `path` so that the path holds the old file or the new
// one, never a part: the content goes to a new file beside it (same folder, so the same file system),
// is flushed to the disk, and the new file is renamed over the old. A run killed or a disk filled on the
// way leaves the old file as it was (and at worst a hidden ".<name>.*.tmp" beside it). A link at the
// path is replaced, never followed. False with the system's reason.
bool replace_file(const std::string& path, std::string_view content, std::string& error_text);

}  // namespace kestrivo
