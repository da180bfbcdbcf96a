#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kestrivo {

namespace {

// Owns an open directory stream.
class DirectoryStream {
public:
    explicit DirectoryStream(const std::string& path) : dir_(opendir(path.c_str())) {}
    ~DirectoryStream() {
        if (dir_) closedir(dir_);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

EntryKind kind_of(int dir_fd, const char* name) {
    // Relative to the open directory and without following links: the entry itself is what counts,
    // and a long parent path cannot make the query fail.
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::other;
    if (S_ISLNK(st.st_mode)) return EntryKind::symbolic_link;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    if (S_ISREG(st.st_mode)) return EntryKind::regular_file;
    return EntryKind::other;
}

}  // namespace

bool list_directory(const std::string& directory, std::vector<DirectoryEntry>& entries, std::string& error) {
    DirectoryStream stream(directory);
    if (!stream.get()) {
        error = std::strerror(errno);
        return false;
    }
    int fd = dirfd(stream.get());
    while (const dirent* entry = readdir(stream.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        entries.push_back(DirectoryEntry{entry->d_name, kind_of(fd, entry->d_name)});
    }
    return true;
}

}  // namespace kestrivo
