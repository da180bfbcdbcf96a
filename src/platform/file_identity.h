#pragma once
#include <string>

namespace kestrivo {

// Which file a path names, so that two paths can be told to be one file whatever their texts: an
// existing file by its device and file number (links and hard links included), a file yet to be made by
// its folder's device and file number and its own name.
struct FileIdentity {
    bool exists = false;
    bool regular = false;       // exists and is a regular file
    bool directory = false;     // exists and is a folder
    std::string kind;           // exists and is not a regular file: "symbolic link (not followed)",
                                // "not a regular file (FIFO)", ...
    unsigned long long device = 0;
    unsigned long long file = 0;  // of the file, or of its folder when it does not exist
    std::string name;             // the last component when it does not exist (the whole path when its
                                  // folder cannot be found either)
};

// Looks at `path` without opening it. `follow_link`: a link in the last component stands for what it
// points to; otherwise for itself (kind "symbolic link (not followed)").
FileIdentity identify_file(const std::string& path, bool follow_link);

// Both identities name the same file (an existing one, or one that would be made at the same place).
bool same_file(const FileIdentity& a, const FileIdentity& b);

}  // namespace kestrivo
