#pragma once
#include <cstdint>
#include <string>

namespace kestrivo {

// One part of a corpus split across machines or processes: files whose shard number is `index`, out
// of `count` shards. A count of 0 means no split was asked for.
struct ShardChoice {
    int index = 0;
    int count = 0;
};

// 64-bit FNV-1a over the bytes of `text` (offset basis 14695981039346656037, prime 1099511628211).
uint64_t fnv1a_64(const std::string& text);

// The shard a file belongs to: FNV-1a of its path relative to the input folder, modulo `count`. It
// depends on nothing but that path, so adding files moves no other file and every machine agrees.
int shard_of(const std::string& relative_path, int count);

// Reads "K/N" (decimal digits only, N >= 1, 0 <= K < N). False for anything else.
bool parse_shard_option(const std::string& text, ShardChoice& shard);

}  // namespace kestrivo
