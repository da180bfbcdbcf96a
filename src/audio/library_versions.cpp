#include "audio/library_versions.h"

#include <FLAC/format.h>
#include <dlfcn.h>
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace kestrivo {

std::string sndfile_version() {
    std::string text = sf_version_string();
    const char* prefix = "libsndfile-";
    if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
    return text;
}

std::string mpg123_version() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&mpg123_plain_strerror), &info) == 0 || info.dli_fname == nullptr) return "?";
    char resolved[PATH_MAX];
    std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string flac_version() { return FLAC__VERSION_STRING; }

std::string vorbis_version() {
    std::string text = vorbis_version_string();  // "Xiph.Org libVorbis 1.3.7"
    const size_t space = text.find_last_of(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}

}  // namespace kestrivo
