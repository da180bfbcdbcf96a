#include "app/file_discovery.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "audio/decoder_choice.h"
#include "pipeline/dump_writer.h"
#include "platform/paths.h"
#include "report/terminal_text.h"

namespace kestrivo {

namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Walker {
    bool recursive;
    bool stderr_terminal;
    WalkResult& result;

    void cannot_open(const std::string& path) {
        std::fprintf(stderr, "[batch] Cannot open directory: %s\n", console_name(path, stderr_terminal).c_str());
        result.left_out.push_back({path, LeftOutReason::unreachable});
    }

    void walk(const DirectoryHandle& handle, const std::shared_ptr<const JobFolder>& folder, const std::string& path,
              int depth) {
        std::vector<DirectoryEntry> entries;
        std::string error;
        if (!handle.list(entries, error)) return cannot_open(path);
        std::vector<DirectoryEntry> subdirectories;
        for (const DirectoryEntry& entry : entries) {
            const std::string entry_path = join_path(path, entry.name);
            switch (entry.kind) {
                case EntryKind::directory:
                    if (recursive) subdirectories.push_back(entry);
                    break;
                // Links stand for reparse points: never followed, whatever they point to. Only regular
                // files count as files, so a FIFO or device with an audio name is never opened.
                case EntryKind::symbolic_link:
                    result.left_out.push_back({entry_path, LeftOutReason::symbolic_link});
                    break;
                case EntryKind::other: result.left_out.push_back({entry_path, LeftOutReason::not_regular}); break;
                case EntryKind::regular_file: take_file(handle, folder, entry.name, entry_path); break;
            }
        }
        for (const DirectoryEntry& entry : subdirectories) {
            const std::string child_path = join_path(path, entry.name);
            if (depth + 1 >= max_directory_depth) {
                std::fprintf(stderr, "[batch] Max depth reached, skipping a subtree.\n");
                result.left_out.push_back({child_path, LeftOutReason::unreachable});
                continue;
            }
            DirectoryHandle child;
            if (child.open_child(handle, entry.name, error) != OpenOutcome::opened) {
                cannot_open(child_path);
                continue;
            }
            walk(child, std::make_shared<const JobFolder>(JobFolder{folder, entry.name, child.identity()}), child_path,
                 depth + 1);
        }
    }

    void take_file(const DirectoryHandle& handle, const std::shared_ptr<const JobFolder>& folder,
                   const std::string& name, const std::string& path) {
        switch (name_kind(name)) {
            case NameKind::other: result.left_out.push_back({path, LeftOutReason::other_extension}); return;
            case NameKind::dump_name: {
                // Only a dump this program wrote is left out; a recording of the user's that merely has
                // such a name is analysed.
                FileDescriptor file;
                std::string error;
                if (handle.open_file(name, file, error) == OpenOutcome::opened && carries_dump_mark(file.get())) {
                    result.left_out.push_back({path, LeftOutReason::own_dump});
                    return;
                }
                break;
            }
            case NameKind::audio: break;
        }
        result.files.push_back(JobFile{path, folder, name});
    }
};

}  // namespace

NameKind name_kind(const std::string& name) {
    const size_t dot = extension_dot(name);
    if (dot == std::string::npos || !is_walked_extension(name.substr(dot))) return NameKind::other;
    const std::string dump_suffix = "_16k.wav";
    const bool dump_name =
        name.size() >= dump_suffix.size() && ascii_lower(name.substr(name.size() - dump_suffix.size())) == dump_suffix;
    return dump_name ? NameKind::dump_name : NameKind::audio;
}

OpenOutcome JobFolder::reopen(DirectoryHandle& handle, std::string& error_text) const {
    if (parent) {
        DirectoryHandle above;
        if (const OpenOutcome outcome = parent->reopen(above, error_text); outcome != OpenOutcome::opened)
            return outcome;
        if (const OpenOutcome outcome = handle.open_child(above, name, error_text); outcome != OpenOutcome::opened)
            return outcome;
    } else if (!handle.open(name, error_text)) {
        return OpenOutcome::failed;
    }
    if (identity && handle.identity() != *identity) {
        error_text = "folder replaced during the run (not followed)";
        return OpenOutcome::not_regular;
    }
    return OpenOutcome::opened;
}

JobFile command_line_file(const std::string& path) {
    const size_t cut = path.find_last_of(path_separators());
    JobFolder folder;
    if (cut == std::string::npos)
        folder.name = ".";
    else
        folder.name = cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
    return JobFile{path, std::make_shared<const JobFolder>(std::move(folder)),
                   cut == std::string::npos ? path : path.substr(cut + 1), LastLink::follow};
}

const char* left_out_text(LeftOutReason reason) {
    switch (reason) {
        case LeftOutReason::other_extension: return "not an audio extension";
        case LeftOutReason::own_dump: return "a 16 kHz dump of this program";
        case LeftOutReason::symbolic_link: return "symbolic link (not followed)";
        case LeftOutReason::not_regular: return "not a regular file";
        case LeftOutReason::unreachable: return "folder not listed";
    }
    return "";
}

WalkResult walk_directory(const std::string& directory, bool recursive, bool stderr_terminal) {
    WalkResult result;
    Walker walker{recursive, stderr_terminal, result};
    DirectoryHandle top;
    std::string error;
    if (!top.open(directory, error)) {
        walker.cannot_open(directory);
        return result;
    }
    walker.walk(top, std::make_shared<const JobFolder>(JobFolder{nullptr, directory, top.identity()}), directory, 0);
    // std::string compares through char_traits<char>: unsigned bytes, a prefix first, whatever the locale.
    std::sort(result.files.begin(), result.files.end(),
              [](const JobFile& a, const JobFile& b) { return a.path < b.path; });
    std::sort(result.left_out.begin(), result.left_out.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.path < b.path; });
    return result;
}

}  // namespace kestrivo
