#include "report/model_identity.h"

#include <nettle/sha2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/paths.h"

namespace kestrivo {

bool file_sha256(const std::string& path, std::string& hex, std::string& error_text) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error_text = std::strerror(errno);
        return false;
    }
    sha256_ctx context;
    sha256_init(&context);
    unsigned char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) sha256_update(&context, got, block);
    if (std::ferror(file.get())) {
        error_text = std::strerror(errno);
        return false;
    }
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    hex.clear();
    static const char digits[] = "0123456789abcdef";
    for (unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return true;
}

std::string file_name_of(const std::string& path) {
    const size_t slash = path.find_last_of(path_separators());
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kestrivo
