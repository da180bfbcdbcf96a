#pragma once
#include <string>
#include <vector>

#include "platform/directory_handle.h"

namespace kestrivo {

// Path of the 16 kHz dump beside the input, distinct for inputs that share a stem: "take.wav" (any
// letter case) and "take" give "take_16k.wav"; any other extension stays in the name as written, so
// "take.mp3" gives "take_mp3_16k.wav" and "take.MP3" gives "take_MP3_16k.wav".
std::string dump_path_for(const std::string& input_path);

// Converts a sample to the dump's 16-bit value: above 1.0 gives 32767, -1.0 and below give -32767.
short dump_sample_value(float x);

// The software name every dump carries in its RIFF LIST/INFO chunk (ISFT), the mark by which a folder
// walk knows the program's own dumps from recordings that merely share their names.
extern const char* const dump_mark;

// True when the open file is a WAV file whose software name starts with `dump_mark`.
bool carries_dump_mark(int fd);

// Where a dump goes: the input's folder, held open, and the dump's name in it.
struct DumpPlace {
    const DirectoryHandle* folder = nullptr;
    std::string name;
};

// Writes the 16 kHz signal as 16-bit PCM mono with the mark, replacing whatever stood at the name (a link
// is replaced, never followed); true when every sample was written.
bool write_dump(const DumpPlace& place, const std::vector<float>& signal);

}  // namespace kestrivo
