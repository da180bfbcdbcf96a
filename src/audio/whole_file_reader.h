#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int64_t max_in_memory_file_bytes = 2147483647;

// Reads a whole file for the decoders that work from memory. `size` (set to 0 by the caller) receives the
// file's size as soon as it is known, so a caller can tell "too large" (size above the limit) from
// "cannot read". Refuses empty files and files above max_in_memory_file_bytes.
bool read_whole_file(const std::string& path, std::vector<unsigned char>& bytes, int64_t& size);
