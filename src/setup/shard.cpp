#include "setup/shard.h"

namespace kestrivo {

namespace {

// Decimal digits only, no sign or space, within int.
bool parse_count(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    int parsed = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        parsed = parsed * 10 + (c - '0');
    }
    value = parsed;
    return true;
}

}  // namespace

uint64_t fnv1a_64(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

int shard_of(const std::string& relative_path, int count) {
    return static_cast<int>(fnv1a_64(relative_path) % static_cast<uint64_t>(count));
}

bool parse_shard_option(const std::string& text, ShardChoice& shard) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    ShardChoice parsed;
    if (!parse_count(text.substr(0, slash), parsed.index) || !parse_count(text.substr(slash + 1), parsed.count))
        return false;
    if (parsed.count < 1 || parsed.index >= parsed.count) return false;
    shard = parsed;
    return true;
}

}  // namespace kestrivo
