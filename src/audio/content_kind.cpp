#include "audio/content_kind.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/file_descriptor.h"

namespace kestrivo {

namespace {

// Enough for an Ogg page header with a full segment table and the start of its first packet.
constexpr size_t head_bytes = 512;

// Tags stacked one after another before the audio are looked past up to this many.
constexpr int max_leading_tags = 8;

bool starts_with(const unsigned char* head, size_t size, const char* magic, size_t offset = 0) {
    const size_t n = std::strlen(magic);
    return size >= offset + n && std::memcmp(head + offset, magic, n) == 0;
}

// The header libsndfile recognises its own containers by.
bool is_wav_family(const unsigned char* head, size_t size) {
    if (starts_with(head, size, "RIFF") || starts_with(head, size, "RIFX") || starts_with(head, size, "RF64"))
        return !starts_with(head, size, "AVI ", 8);
    for (const char* magic : {"riff", "FORM", ".snd", "dns.", "caff", "NIST_1A", "Creative Voice File"})
        if (starts_with(head, size, magic)) return true;
    return false;
}

// An Ogg page: 27 bytes of header, then as many segment sizes as byte 26 says, then the packet data.
bool is_ogg_vorbis(const unsigned char* head, size_t size) {
    if (size < 27) return false;
    return starts_with(head, size, "\x01vorbis", 27 + static_cast<size_t>(head[26]));
}

// An MPEG audio frame header: 11 sync bits, then a version, a layer, a bitrate and a rate that are not
// the reserved values. ADTS AAC shares the sync but has the layer bits 00, which MPEG audio reserves.
bool is_mpeg_frame(const unsigned char* head, size_t size) {
    if (size < 4 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return false;
    const unsigned version = (head[1] >> 3) & 3, layer = (head[1] >> 1) & 3;
    const unsigned bitrate = head[2] >> 4, rate = (head[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

// An ADTS AAC header: MPEG's 12 sync bits with the layer bits 00.
bool is_adts(const unsigned char* head, size_t size) {
    return size >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0;
}

// The bytes an ID3v2 tag at the start of `head` takes, its footer included; 0 when there is no tag.
uint64_t id3_tag_bytes(const unsigned char* head, size_t size) {
    if (size < 10 || !starts_with(head, size, "ID3")) return 0;
    uint64_t length = 0;
    for (int i = 6; i < 10; ++i) length = length << 7 | (head[i] & 0x7F);  // four 7-bit bytes
    return 10 + length + ((head[5] & 0x10) ? 10 : 0);
}

long long read_head(int fd, uint64_t offset, unsigned char* head) {
    size_t size = 0;
    while (size < head_bytes) {
        const long long got = read_at(fd, head + size, head_bytes - size, offset + size);
        if (got < 0) return -1;
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    return static_cast<long long>(size);
}

}  // namespace

ContentKind kind_of_head(const unsigned char* head, size_t size) {
    if (size == 0) return ContentKind::empty;
    if (is_wav_family(head, size)) return ContentKind::wav_family;
    if (starts_with(head, size, "fLaC")) return ContentKind::flac;
    if (starts_with(head, size, "OggS"))
        return is_ogg_vorbis(head, size) ? ContentKind::ogg_vorbis : ContentKind::other;
    if (starts_with(head, size, "ID3") || is_mpeg_frame(head, size)) return ContentKind::mpeg_audio;
    return ContentKind::other;
}

bool identify_content(int fd, ContentKind& kind) {
    unsigned char head[head_bytes];
    long long size = read_head(fd, 0, head);
    if (size < 0) return false;
    kind = kind_of_head(head, static_cast<size_t>(size));
    // What follows a tag decides: FLAC and ADTS AAC go to their own decoders; anything else stays with
    // libmpg123, which finds the first MPEG frame wherever it is.
    uint64_t offset = 0;
    for (int tags = 0; tags < max_leading_tags && kind == ContentKind::mpeg_audio; ++tags) {
        const uint64_t tag = id3_tag_bytes(head, static_cast<size_t>(size));
        if (tag == 0) break;
        offset += tag;
        size = read_head(fd, offset, head);
        if (size < 0) return false;
        if (starts_with(head, static_cast<size_t>(size), "fLaC")) kind = ContentKind::flac;
        if (is_adts(head, static_cast<size_t>(size))) kind = ContentKind::other;
    }
    return true;
}

std::string describe_first_bytes(int fd) {
    unsigned char head[16];
    const long long got = read_at(fd, head, sizeof head, 0);
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    bool text = size > 0;
    for (size_t i = 0; i < size; ++i)
        text = text && ((head[i] >= 0x20 && head[i] < 0x7F) || head[i] == '\t' || head[i] == '\n' || head[i] == '\r');
    std::string shown;
    if (text) {
        shown = "text \"";
        for (size_t i = 0; i < size; ++i) shown += head[i] < 0x20 ? ' ' : static_cast<char>(head[i]);
        while (shown.back() == ' ') shown.pop_back();  // a text's closing line feed, say
        return shown + "\"";
    }
    shown = "bytes";
    for (size_t i = 0; i < size && i < 8; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", head[i]);
        shown += hex;
    }
    return shown;
}

}  // namespace kestrivo
