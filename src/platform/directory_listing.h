#pragma once
#include <string>
#include <vector>

namespace kestrivo {

// What an entry is in itself; a symbolic link is reported as a link, never as what it points to.
enum class EntryKind { directory, regular_file, symbolic_link, other };

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
};

// Reads every entry of `directory` except "." and "..", in the order the file system returns them.
// Returns false with `error` set when the directory cannot be opened.
bool list_directory(const std::string& directory, std::vector<DirectoryEntry>& entries, std::string& error);

}  // namespace kestrivo
