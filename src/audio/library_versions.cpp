#include "audio/library_versions.h"

#include <FLAC/format.h>
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <cstring>

#include "platform/dynamic_library.h"

namespace kestrivo {

std::string sndfile_version() {
    std::string text = sf_version_string();
    const char* prefix = "libsndfile-";
    if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
    return text;
}

std::string mpg123_version() {
    // libmpg123 has no version text of its own; the file it was loaded from names its version. Linked
    // into the program (the static Windows build), only the API version it was built with tells.
    const std::string file = library_file_of(reinterpret_cast<const void*>(&mpg123_plain_strerror));
    if (!file.empty() && file == library_file_of(reinterpret_cast<const void*>(&mpg123_version)))
        return "linked in, API " + std::to_string(MPG123_API_VERSION);
    return file.empty() ? "?" : file;
}

std::string flac_version() { return FLAC__VERSION_STRING; }

std::string vorbis_version() {
    std::string text = vorbis_version_string();  // "Xiph.Org libVorbis 1.3.7"
    const size_t space = text.find_last_of(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}

}  // namespace kestrivo
