#pragma once
#include <cstddef>
#include <string>

namespace kestrivo {

// What a file's first bytes say it is, as far as choosing its decoder goes. The file's name plays no part.
enum class ContentKind {
    empty,       // no bytes at all
    wav_family,  // RIFF, RIFX or RF64 (other than an AVI video), Sony Wave64, IFF FORM (AIFF, AIFF-C, 8SVX),
                 // Sun/NeXT .snd, Apple CAF, NIST SPHERE, Creative Voice: the headers libsndfile reads
    flac,        // "fLaC"
    ogg_vorbis,  // an Ogg page whose first packet is a Vorbis identification header
    mpeg_audio,  // an MPEG audio frame header of layer I, II or III, or an ID3v2 tag followed by none of the others
    other,       // anything else, an AVI video, Opus or another codec in Ogg, ADTS AAC (whose sync is MPEG's
                 // with layer bits 00) among them: left to the general decoder, which probes it
};

// Reads the first bytes of the open file `fd` (and those after each leading ID3v2 tag, which may
// precede FLAC or ADTS AAC as well as MP3). False when the file cannot be read.
bool identify_content(int fd, ContentKind& kind);

// The kind of the bytes `head` (a file's first `size` bytes), with no look past an ID3v2 tag.
ContentKind kind_of_head(const unsigned char* head, size_t size);

// The first bytes of the open file `fd` as a reason shows what was found: `text "..."` for the first
// 16 when they read as text, else `bytes 89 50 4E 47 ...` (the first 8 in hex).
std::string describe_first_bytes(int fd);

}  // namespace kestrivo
