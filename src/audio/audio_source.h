#pragma once
#include <string>

#include "audio/decode_refusal.h"
#include "platform/file_descriptor.h"

namespace kestrivo {

// One input to decode: the name reports show for it, and where its bytes come from. That is a path,
// opened once when first needed (links and anything but a regular file are refused there); a
// descriptor someone else opened, which the source then owns (a regular file opened relative to a
// directory, a body held in an anonymous memory file); or standard input, which is made readable at any
// offset when first needed (standard_input_file) and taken up to max_standard_input_bytes.
class AudioSource {
public:
    // `link`: whether a link in the path's last component is followed (a file the user named) or refused.
    static AudioSource from_path(std::string path, LastLink link = LastLink::refuse);
    static AudioSource from_descriptor(std::string name, FileDescriptor file);
    static AudioSource standard_input(std::string name);

    AudioSource(AudioSource&&) = default;
    AudioSource& operator=(AudioSource&&) = default;

    const std::string& name() const { return name_; }

    // Opens the source unless it is open already. A path that cannot be opened is UNREADABLE with the
    // platform's reason for a link or another kind of file and "cannot open file: <the system's reason>"
    // otherwise; standard input that cannot be read is UNREADABLE, and one over the byte cap TOO_LONG.
    bool open(DecodeRefusal& refusal, std::string& reason);

    // The open descriptor (after a successful open), read only at explicit offsets.
    int descriptor() const { return file_.get(); }

private:
    enum class Origin { path, descriptor, standard_input };
    AudioSource(Origin origin, std::string name, FileDescriptor file)
        : origin_(origin), name_(std::move(name)), file_(std::move(file)) {}

    Origin origin_;
    LastLink link_ = LastLink::refuse;
    std::string name_;
    FileDescriptor file_;
};

}  // namespace kestrivo
