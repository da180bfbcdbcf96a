// The whole path from file to model input: the decoder the content calls for, then the resampler to
// 16 kHz; and the same source decoded again, handing its pieces to the resampler on its own threads as
// the program runs it, which must give the same outcome and the same samples bit for bit. The input is
// an anonymous memory file, as a service would hold an upload. Built once per seed corpus (one format
// each), which is all that tells the targets apart.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_source.h"
#include "audio/decode_source.h"
#include "fuzz_check.h"
#include "pipeline/resampler.h"
#include "platform/file_descriptor.h"

using namespace kestrivo;

namespace {

// Short, so that one input cannot ask for minutes of audio; long enough for every seed to decode whole.
constexpr double max_seconds = 8.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileDescriptor memory(memfd_create("fuzz input", MFD_CLOEXEC));
    FUZZ_CHECK(memory && (size == 0 || write(memory.get(), data, size) == static_cast<ssize_t>(size)));
    AudioSource source = AudioSource::from_descriptor("input", std::move(memory));

    DecodedAudio audio;
    DecodeRefusal refusal{};
    std::string reason;
    const bool decoded = decode_source(source, max_seconds, audio, refusal, reason);

    StreamingResampler streaming(KernelSource::automatic, 4);
    DecodedAudio streamed;
    streamed.sink = &streaming;
    DecodeRefusal streamed_refusal{};
    std::string streamed_reason;
    FUZZ_CHECK(decode_source(source, max_seconds, streamed, streamed_refusal, streamed_reason) == decoded);
    FUZZ_CHECK(streamed_reason == reason);
    std::vector<float> streamed_out;
    const bool streamed_ok = decoded && streaming.finish(streamed_out);

    if (!decoded) {
        FUZZ_CHECK(!reason.empty() && streamed_refusal == refusal);
        return 0;
    }
    FUZZ_CHECK(streamed.frames == audio.samples.size() && streamed.samples.empty());
    // The rows the stream takes are those of a long signal, whatever this one's length.
    std::vector<float> whole;
    const bool whole_ok =
        resample_to_16k(audio.samples, audio.sample_rate, whole,
                        audio.sample_rate == 16000 ? KernelSource::automatic
                                                   : automatic_kernel_source(size_t{1} << 28, audio.sample_rate));
    FUZZ_CHECK(whole_ok == streamed_ok && whole.size() == streamed_out.size());
    FUZZ_CHECK(whole.empty() || std::memcmp(whole.data(), streamed_out.data(), whole.size() * sizeof(float)) == 0);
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
