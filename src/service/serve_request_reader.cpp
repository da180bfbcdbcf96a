#include "service/serve_request_reader.h"

#include <boost/beast/http/error.hpp>
#include <limits>

namespace kestrivo {

namespace http = boost::beast::http;

std::string RequestHead::query() const {
    const size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

RequestReader::RequestReader() {
    header_limit(max_head_bytes);
    // The service bounds the body itself (its upload limit and the multipart framing beside it). Not
    // boost::none: Boost 1.74 compares a declared length with it as with 0.
    body_limit(std::numeric_limits<std::uint64_t>::max());
}

void RequestReader::on_request_impl(verb, string_view method_text, string_view target, int, error_code&) {
    head_.method.assign(method_text.data(), method_text.size());
    head_.target.assign(target.data(), target.size());
}

void RequestReader::on_response_impl(int, string_view, int, error_code& ec) { ec = http::error::bad_version; }

void RequestReader::on_field_impl(field name, string_view, string_view value, error_code& ec) {
    if (++fields_ > max_header_fields) {
        too_many_fields_ = true;
        ec = http::error::header_limit;
        return;
    }
    const std::string text(value.data(), value.size());
    switch (name) {
        case field::authorization:
            if (head_.authorization) head_.repeated_authorization = true;
            head_.authorization = text;
            break;
        case field::content_type: head_.content_type = text; break;
        case field::content_encoding: head_.content_encoding += head_.content_encoding.empty() ? text : "," + text; break;
        case field::transfer_encoding:
            head_.transfer_encoding += head_.transfer_encoding.empty() ? text : "," + text;
            break;
        case field::expect: head_.expect = text; break;
        default: break;
    }
}

void RequestReader::on_header_impl(error_code&) {
    head_.chunked = chunked();
    if (!head_.chunked) head_.content_length = content_length() ? *content_length() : 0;
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {}

bool RequestReader::set_body_sink(BodySink sink) {
    sink_ = std::move(sink);
    const std::string early = std::move(early_body_);
    early_body_.clear();
    return early.empty() || sink_(early);
}

std::size_t RequestReader::take_body(string_view body, error_code& ec) {
    body_bytes_ += body.size();
    if (!sink_)
        early_body_.append(body.data(), body.size());
    else if (!sink_(std::string_view(body.data(), body.size())))
        ec = http::error::body_limit;
    return body.size();
}

std::size_t RequestReader::on_body_impl(string_view body, error_code& ec) { return take_body(body, ec); }

void RequestReader::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
    return take_body(body, ec);
}

void RequestReader::on_finish_impl(error_code&) {}

}  // namespace kestrivo
