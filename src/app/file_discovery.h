#pragma once
#include <string>
#include <vector>

namespace kestrivo {

// Directories this many levels below the input are not listed.
constexpr int max_directory_depth = 65;

// True when the path ends in an extension of the decoder table (decoder_choice.h) and is not one of
// the program's own 16 kHz dumps (*_16k.wav).
bool is_listed_audio_path(const std::string& path);

// Appends the audio files under `directory` (joined to it with "/", the directory text kept as given)
// to `files`; with `recursive`, subdirectories are walked after the directory's own entries, in the order
// met. Symbolic links are never followed. Reports unlistable directories and the depth cap on standard
// error with the "[batch]" tag, names escaped when standard error is a terminal.
void collect_audio_files(const std::string& directory, bool recursive, std::vector<std::string>& files,
                         bool stderr_terminal = false, int depth = 0);

// Ascending byte-wise order of the path texts (unsigned bytes, a prefix before the longer text).
void sort_paths_bytewise(std::vector<std::string>& paths);

}  // namespace kestrivo
