// The RIFF header walk that explains why the WAV library refused a file.
#include <cstdint>
#include <string>

#include "audio/wav_probe.h"
#include "fuzz_check.h"
#include "fuzz_input_file.h"
#include "platform/file_descriptor.h"

using namespace kestrivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file(".wav");
    FileDescriptor fd;
    std::string error;
    FUZZ_CHECK(open_regular_file(file.write(data, size), fd, error) == OpenOutcome::opened);
    const WavProbe probe = probe_wav(fd.get());
    FUZZ_CHECK(probe.refusal == DecodeRefusal::unreadable || probe.refusal == DecodeRefusal::unsupported);
    FUZZ_CHECK(!probe.reason.empty());
    FUZZ_CHECK(probe.refusal == DecodeRefusal::unreadable || (probe.fmt_read && probe.data_found));
    return 0;
}
