// The service's multipart/form-data reader: the same files whatever pieces the body arrives in, and
// a refusal, never a wait for more, for bodies that cannot be multipart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_descriptor.h"
#include "service/serve_multipart.h"

using namespace kestrivo;

namespace {

std::string file_text(const Upload& upload) {
    std::string text(static_cast<size_t>(upload.bytes), '\0');
    EXPECT_EQ(read_at(upload.file.get(), text.data(), text.size(), 0), static_cast<long long>(text.size()));
    return text;
}

// Feeds `body` in pieces of `piece` bytes; whether the reader took it all and saw its end.
bool read_in_pieces(const std::string& body, size_t piece, MultipartReader& reader) {
    for (size_t at = 0; at < body.size(); at += piece)
        if (!reader.feed(std::string_view(body).substr(at, piece))) return false;
    return reader.complete();
}

TEST(ServeMultipart, TheSameFilesWhateverThePieces) {
    // Part bodies that hold the delimiter's start, CRLFs and a near-boundary, which must stay data.
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"a.wav", std::string("RIFF\r\n--b0und\r\n-", 17) + std::string(3000, '\x7f')},
        {"semi;colon \"q\".mp3", "\r\n\r\n--b0undar"},
        {"", ""},
    };
    std::string body = "preamble to ignore\r\n";
    for (const auto& [name, data] : parts) {
        body += "--b0undary\r\nContent-Type: application/octet-stream\r\nContent-Disposition: form-data; name=\"f\"";
        if (!name.empty()) body += "; filename=\"" + std::string(name == "semi;colon \"q\".mp3" ? "semi;colon \\\"q\\\".mp3" : name) + "\"";
        body += "\r\n\r\n" + data + "\r\n";
    }
    body += "--b0undary--\r\nepilogue";
    for (const size_t piece : {size_t(1), size_t(2), size_t(7), size_t(13), size_t(64), body.size()}) {
        SCOPED_TRACE(piece);
        UploadReceiver receiver(1 << 20, "");
        MultipartReader reader("b0undary", receiver);
        ASSERT_TRUE(read_in_pieces(body, piece, reader));
        ASSERT_EQ(receiver.files().size(), parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(receiver.files()[i].client_name.value_or(""), parts[i].first);
            EXPECT_EQ(file_text(receiver.files()[i]), parts[i].second);
        }
    }
}

std::string many_head_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": y\r\n";
    return lines + "\r\n";
}

TEST(ServeMultipart, BodiesThatCannotBeMultipartAreRefusedAtOnce) {
    const std::string head = "--b0\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n";
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"a boundary followed by neither CRLF nor --", "--b0XX" + std::string(100000, 'x')},
        {"a part head over its budget", "--b0\r\n" + std::string(MultipartReader::max_part_head_bytes + 10, 'X')},
        {"too many part head lines", "--b0\r\n" + many_head_lines(40)},
        {"a head line without a colon", "--b0\r\nno colon here\r\n\r\ndata\r\n--b0--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UploadReceiver receiver(1 << 20, "");
        MultipartReader reader("b0", receiver);
        bool refused = false;
        for (size_t at = 0; at < c.body.size() && !refused; at += 4096)
            refused = !reader.feed(std::string_view(c.body).substr(at, 4096));
        EXPECT_TRUE(refused);
        EXPECT_TRUE(reader.malformed());
    }
    // A body without its closing boundary is incomplete, not refused: the connection says so at its end.
    UploadReceiver receiver(1 << 20, "");
    MultipartReader reader("b0", receiver);
    EXPECT_TRUE(reader.feed(head + "\r\ndata\r\n"));
    EXPECT_FALSE(reader.complete());
}

TEST(ServeMultipart, TheBoundaryComesFromTheType) {
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=abc"), "abc");
    EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=x; boundary=\"a b;c\""), "a b;c");
    EXPECT_EQ(multipart_boundary("multipart/form-data"), "");
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=" + std::string(71, 'x')), "");
    EXPECT_EQ(multipart_boundary("audio/wav"), std::nullopt);
    EXPECT_EQ(multipart_boundary("text/plain; boundary=abc"), std::nullopt);
}

}  // namespace
