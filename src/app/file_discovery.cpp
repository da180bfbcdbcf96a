#include "app/file_discovery.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "audio/decoder_choice.h"
#include "platform/directory_listing.h"
#include "platform/paths.h"
#include "report/terminal_text.h"

namespace kestrivo {

namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool is_listed_audio_path(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || !is_walked_extension(path.substr(dot))) return false;
    const std::string dump_suffix = "_16k.wav";
    return !(path.size() >= dump_suffix.size() &&
             ascii_lower(path.substr(path.size() - dump_suffix.size())) == dump_suffix);
}

void collect_audio_files(const std::string& directory, bool recursive, std::vector<std::string>& files,
                         bool stderr_terminal, int depth) {
    if (depth >= max_directory_depth) {
        std::fprintf(stderr, "[batch] Max depth reached, skipping a subtree.\n");
        return;
    }
    std::vector<DirectoryEntry> entries;
    std::string error;
    if (!list_directory(directory, entries, error)) {
        std::fprintf(stderr, "[batch] Cannot open directory: %s\n", console_name(directory, stderr_terminal).c_str());
        return;
    }
    std::vector<std::string> subdirectories;
    for (const DirectoryEntry& entry : entries) {
        // Links stand for reparse points: never followed, whatever they point to. Only regular files
        // count as files, so a FIFO or device with an audio name is never opened.
        const std::string path = join_path(directory, entry.name);
        if (entry.kind == EntryKind::directory) {
            if (recursive) subdirectories.push_back(path);
        } else if (entry.kind == EntryKind::regular_file && is_listed_audio_path(path)) {
            files.push_back(path);
        }
    }
    for (const std::string& subdirectory : subdirectories)
        collect_audio_files(subdirectory, recursive, files, stderr_terminal, depth + 1);
}

void sort_paths_bytewise(std::vector<std::string>& paths) {
    // std::string compares through char_traits<char>, which orders bytes as unsigned char and puts a
    // prefix first: exactly the byte-wise order wanted, independent of locale.
    std::sort(paths.begin(), paths.end());
}

}  // namespace kestrivo
