// The whole path from file to model input for one format: the decoder the file name picks, then the
// resampler to 16 kHz. Built once per format; KESTRIVO_FUZZ_EXTENSION names the format.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/decoder_choice.h"
#include "fuzz_check.h"
#include "fuzz_input_file.h"
#include "pipeline/resampler.h"

using namespace kestrivo;

namespace {

// Short, so that one input cannot ask for minutes of audio; long enough for every seed to decode whole.
constexpr double max_seconds = 8.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file(KESTRIVO_FUZZ_EXTENSION);
    const std::string& path = file.write(data, size);

    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason;
    if (!choose_decoder(path)(path, max_seconds, audio, refusal, reason)) {
        FUZZ_CHECK(!reason.empty());
        return 0;
    }
    FUZZ_CHECK(audio.sample_rate > 0 && audio.sample_rate <= 384000 && audio.channels > 0 && !audio.samples.empty());
    for (float x : audio.samples) FUZZ_CHECK(std::isfinite(x));

    std::vector<float> resampled;
    if (resample_to_16k(audio.samples, audio.sample_rate, resampled)) {
        // One sample of slack: the length is rounded from a product that is itself rounded.
        const double expected = static_cast<double>(audio.samples.size()) * 16000.0 / audio.sample_rate;
        FUZZ_CHECK(std::fabs(static_cast<double>(resampled.size()) - expected) <= 1.0);
    } else {
        FUZZ_CHECK(resampled.empty());
    }
    return 0;
}
