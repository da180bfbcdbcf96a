#include "audio/audio_source.h"

#include <cstdio>
#include <utility>

#include "audio/source_file.h"
#include "audio/source_limits.h"
#include "platform/standard_input.h"

namespace kestrivo {

AudioSource AudioSource::from_path(std::string path, LastLink link) {
    AudioSource source(Origin::path, std::move(path), {});
    source.link_ = link;
    return source;
}

AudioSource AudioSource::from_descriptor(std::string name, FileDescriptor file) {
    return AudioSource(Origin::descriptor, std::move(name), std::move(file));
}

AudioSource AudioSource::standard_input(std::string name) {
    return AudioSource(Origin::standard_input, std::move(name), {});
}

bool AudioSource::open(DecodeRefusal& refusal, std::string& reason) {
    if (file_) return true;
    switch (origin_) {
        case Origin::path: return open_source_file(name_, file_, "cannot open file", refusal, reason, link_);
        case Origin::descriptor: break;
        case Origin::standard_input: {
            std::string error;
            switch (standard_input_file(max_standard_input_bytes, file_, error)) {
                case StandardInputOutcome::ready: return true;
                case StandardInputOutcome::too_large: {
                    char text[96];
                    std::snprintf(text, sizeof text, "standard input > %llu MiB (the most read from a pipe)",
                                  static_cast<unsigned long long>(max_standard_input_bytes >> 20));
                    refusal = DecodeRefusal::too_long;
                    reason = text;
                    return false;
                }
                case StandardInputOutcome::failed:
                    refusal = DecodeRefusal::unreadable;
                    reason = "cannot read standard input: " + error;
                    return false;
            }
            break;
        }
    }
    refusal = DecodeRefusal::unreadable;
    reason = "cannot read file";
    return false;
}

}  // namespace kestrivo
