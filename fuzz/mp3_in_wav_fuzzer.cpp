// MP3 carried in a RIFF/WAVE file: the chunk walk that finds the payload and its decode from memory.
#include <cstdint>
#include <string>

#include "audio/mp3_in_wav.h"
#include "fuzz_check.h"
#include "fuzz_input_file.h"
#include "platform/file_descriptor.h"

using namespace kestrivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file(".wav");
    FileDescriptor fd;
    std::string error;
    FUZZ_CHECK(open_regular_file(file.write(data, size), fd, error) == OpenOutcome::opened);
    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason;
    if (decode_mp3_in_wav(fd.get(), 8.0, audio, refusal, reason)) {
        FUZZ_CHECK(audio.sample_rate > 0 && !audio.samples.empty());
    } else {
        FUZZ_CHECK(!reason.empty());
    }
    return 0;
}
