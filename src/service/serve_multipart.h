#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "service/serve_upload.h"

namespace kestrivo {

// The boundary of a multipart/form-data content type, or none when the type is not multipart/form-data;
// an empty one when it is but names no usable boundary (1 to 70 characters).
std::optional<std::string> multipart_boundary(const std::string& content_type);

// A multipart/form-data body read piece by piece as it arrives, each part's bytes straight into the
// receiver as one file (named by its filename parameter, if any). Linear in the body's size: every byte
// is looked at a bounded number of times, and at most one part's header block (max_part_head_bytes,
// max_part_head_lines) and a boundary's length are ever held.
class MultipartReader {
public:
    MultipartReader(std::string boundary, UploadReceiver& receiver);

    // False once the body is malformed or the receiver refused a file or bytes (its trouble says which).
    bool feed(std::string_view bytes);
    // Whether the body ended with its closing boundary.
    bool complete() const { return state_ == State::epilogue; }
    bool malformed() const { return state_ == State::failed && !receiver_failed_; }

    static constexpr size_t max_part_head_bytes = 8192;
    static constexpr int max_part_head_lines = 16;

private:
    enum class State { preamble, after_boundary, part_head, part_body, epilogue, failed };

    bool fail(bool by_receiver = false);
    bool begin_part(std::string_view head);

    std::string delimiter_;  // CRLF "--" boundary
    UploadReceiver& receiver_;
    State state_ = State::preamble;
    std::string held_;  // bytes not yet decided on: a possible delimiter's start, or a part's head
    bool receiver_failed_ = false;
};

}  // namespace kestrivo
