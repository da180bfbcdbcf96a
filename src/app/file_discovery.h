#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory_handle.h"

namespace kestrivo {

// Directories this many levels below the input are not listed.
constexpr int max_directory_depth = 65;

// What the walk makes of a regular file by its name: audio (an extension of the decoder table, any letter
// case), a name the program gives its dumps (*_16k.wav: left out only when the file carries the dump
// mark), or another extension.
enum class NameKind { audio, dump_name, other };
NameKind name_kind(const std::string& name);

// A folder on the way to a file: its name in its parent folder (at the top, the folder's path as the
// user gave it), and the identity it had when the walk listed it (none for the folder of a file named
// on the command line).
struct JobFolder {
    std::shared_ptr<const JobFolder> parent;
    std::string name;
    std::optional<FileIdentity> identity;

    // Opens the folder again from the top, one component at a time, never through a link, and checks
    // that each is the folder the walk listed: a folder swapped during the run is not followed
    // (`not_regular`, with the reason); `failed` with the system's reason.
    OpenOutcome reopen(DirectoryHandle& handle, std::string& error_text) const;
};

// One file of a job: the name every report shows, and where it lies. `folder` is null for standard input.
struct JobFile {
    std::string path;
    std::shared_ptr<const JobFolder> folder;
    std::string leaf;                     // the file's name in `folder`
    LastLink link = LastLink::refuse;     // a link at `leaf`: followed only when the user named it
};

// A file named on the command line: its folder is what the path names before its last separator, and a
// link the user named is followed to the file it points to (links met in a walk never are).
JobFile command_line_file(const std::string& path);

// Why the walk left a file out; the summary counts them and --details names them.
enum class LeftOutReason { other_extension, own_dump, symbolic_link, not_regular, unreachable };
const char* left_out_text(LeftOutReason reason);

struct LeftOut {
    std::string path;
    LeftOutReason reason;
};

struct WalkResult {
    std::vector<JobFile> files;     // the input's files in byte-wise order of their paths
    std::vector<LeftOut> left_out;  // in the same order
};

// Walks `directory`: every regular audio file in it (joined to it with "/", the directory text kept as
// given) and, with `recursive`, in its subdirectories, in byte-wise order of the paths. Symbolic links
// are never followed. Reports unlistable directories and the depth cap on standard error with the
// "[batch]" tag, names escaped when standard error is a terminal.
WalkResult walk_directory(const std::string& directory, bool recursive, bool stderr_terminal = false);

}  // namespace kestrivo
