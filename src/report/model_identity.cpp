#include "report/model_identity.h"

#include <nettle/sha2.h>

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/paths.h"

namespace kestrivo {

bool file_sha256(const std::string& path, std::string& hex, std::string& error_text) {
    FileDescriptor file;
    if (open_regular_file(path, file, error_text, LastLink::follow) != OpenOutcome::opened) return false;
    sha256_ctx context;
    sha256_init(&context);
    unsigned char block[1 << 16];
    for (;;) {
        const long long got = read_next(file.get(), block, sizeof block);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error_text = std::strerror(errno);
            return false;
        }
        sha256_update(&context, static_cast<size_t>(got), block);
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
