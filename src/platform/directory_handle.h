#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace kestrivo {

// What an entry is in itself; a symbolic link is reported as a link, never as what it points to.
enum class EntryKind { directory, regular_file, symbolic_link, other };

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
};

// Which file system object a directory is, to tell whether a path still leads to the one seen before.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// An open directory. Its entries are listed, and the files and subdirectories in it opened, relative to
// it and never through a link: once it is open, no component of the path that led to it can be swapped
// for a link or another folder, and that path's length plays no part. (Windows has no such calls; there
// the handle keeps the path and opens below it by name, reparse points refused as everywhere.)
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    DirectoryHandle(DirectoryHandle&&) noexcept = default;
    DirectoryHandle& operator=(DirectoryHandle&&) noexcept = default;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    // Opens the directory a user named; links in that path are followed, as the shell that typed it would.
    bool open(const std::string& path, std::string& error_text);
    // Opens `name` in `parent` as a directory: `not_regular` when it is a link (never followed), `failed`
    // with the system's reason otherwise (no such entry, no directory, no permission).
    OpenOutcome open_child(const DirectoryHandle& parent, const std::string& name, std::string& error_text);
    bool is_open() const;
    FileIdentity identity() const { return identity_; }

    // Every entry but "." and "..", in the order the file system gives them, each with its own kind.
    bool list(std::vector<DirectoryEntry>& entries, std::string& error_text) const;

    // Opens the regular file `name` in this directory for reading, as open_regular_file does by path.
    OpenOutcome open_file(const std::string& name, FileDescriptor& file, std::string& error_text,
                          LastLink link = LastLink::refuse) const;

    // Writes the file `name` afresh: created under a new temporary name beside it (never through a link),
    // filled by `fill` through its descriptor, then renamed over `name`. Whatever stood at `name` (a link,
    // a hard link to a file elsewhere) is replaced, never written through. False with the reason; the
    // temporary file is then removed.
    bool replace_file(const std::string& name, const std::function<bool(int fd, std::string& error)>& fill,
                      std::string& error_text) const;

private:
    FileDescriptor fd_;  // POSIX systems
    std::string path_;   // Windows
    FileIdentity identity_;
};

}  // namespace kestrivo
