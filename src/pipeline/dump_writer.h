#pragma once
#include <string>
#include <vector>

namespace kestrivo {

// Path of the 16 kHz dump beside the input, distinct for inputs that share a stem: "take.wav" (any
// letter case) and "take" give "take_16k.wav"; any other extension stays in the name as written, so
// "take.mp3" gives "take_mp3_16k.wav" and "take.MP3" gives "take_MP3_16k.wav".
std::string dump_path_for(const std::string& input_path);

// Converts a sample to the dump's 16-bit value: above 1.0 gives 32767, -1.0 and below give -32767.
short dump_sample_value(float x);

// Writes the 16 kHz signal as 16-bit PCM mono; true when every sample was written.
bool write_dump(const std::string& dump_path, const std::vector<float>& signal);

}  // namespace kestrivo
