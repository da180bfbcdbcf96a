#pragma once
#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrivo {

// The request line and headers of one request, as far as the service reads them: the fields it acts on
// are kept, every other one is only counted.
struct RequestHead {
    std::string method;
    std::string target;  // as sent: path and query, never decoded
    std::optional<std::string> authorization;
    std::string content_type;
    std::string content_encoding;
    std::string transfer_encoding;
    std::string expect;
    std::optional<uint64_t> content_length;  // none for a chunked body or no body
    bool chunked = false;
    bool repeated_authorization = false;

    std::string path() const { return target.substr(0, target.find('?')); }
    std::string query() const;
    // Whether a body follows the header: a length above 0, or chunked framing.
    bool has_body() const { return chunked || content_length.value_or(0) > 0; }
};

// The budget of a request line and its headers together, and of their count; beyond either the request is
// refused (431) while it is read, before anything else of it is looked at.
inline constexpr uint32_t max_head_bytes = 32u << 10;
inline constexpr int max_header_fields = 100;

// Beast's HTTP/1 parser, kept to the head's budget and count, handing each piece of the body to a sink
// the service sets once it has decided to read the body. The sink returns false to stop reading.
class RequestReader : public boost::beast::http::basic_parser<true> {
public:
    using BodySink = std::function<bool(std::string_view)>;

    RequestReader();

    const RequestHead& head() const { return head_; }
    bool too_many_fields() const { return too_many_fields_; }
    // Body bytes parsed along with the head, before a sink was set, go to the sink first.
    bool set_body_sink(BodySink sink);
    uint64_t body_bytes() const { return body_bytes_; }

private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;
    using verb = boost::beast::http::verb;
    using field = boost::beast::http::field;

    void on_request_impl(verb method, string_view method_text, string_view target, int version,
                         error_code& ec) override;
    void on_response_impl(int, string_view, int, error_code& ec) override;
    void on_field_impl(field name, string_view name_text, string_view value, error_code& ec) override;
    void on_header_impl(error_code& ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>& content_length, error_code& ec) override;
    std::size_t on_body_impl(string_view body, error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
    void on_finish_impl(error_code& ec) override;

    std::size_t take_body(string_view body, error_code& ec);

    RequestHead head_;
    int fields_ = 0;
    bool too_many_fields_ = false;
    BodySink sink_;
    std::string early_body_;  // at most what the read buffer held with the head
    uint64_t body_bytes_ = 0;
};

}  // namespace kestrivo
