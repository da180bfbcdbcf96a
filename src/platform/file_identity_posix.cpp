#include "platform/file_identity.h"

#include <sys/stat.h>

#include "platform/file_kind_posix.h"

namespace kestrivo {

FileIdentity identify_file(const std::string& path, bool follow_link) {
    FileIdentity id;
    struct stat st;
    if ((follow_link ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0) {
        id.exists = true;
        id.regular = S_ISREG(st.st_mode);
        id.directory = S_ISDIR(st.st_mode);
        if (S_ISLNK(st.st_mode))
            id.kind = "symbolic link (not followed)";
        else if (!id.regular)
            id.kind = std::string("not a regular file (") + file_kind_name(st.st_mode) + ")";
        id.device = static_cast<unsigned long long>(st.st_dev);
        id.file = static_cast<unsigned long long>(st.st_ino);
        return id;
    }
    // Not there yet: its folder and its name say where it would be made.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    id.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (stat(folder.c_str(), &st) == 0) {
        id.device = static_cast<unsigned long long>(st.st_dev);
        id.file = static_cast<unsigned long long>(st.st_ino);
    } else {
        id.name = path;
    }
    return id;
}

}  // namespace kestrivo
