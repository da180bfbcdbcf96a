#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/sample_sink.h"

namespace kestrivo {

class HelperThreads;

// Windowed-sinc conversion of a mono signal from `source_rate` to 16 kHz: 32 zero crossings each side,
// 4-term Blackman-Harris window, cutoff at the lower Nyquist frequency, per-sample gain normalisation.

// Where the kernel values come from. Every source gives the filter's output to within 1e-6.
enum class KernelSource {
    automatic,    // the cheapest of the others for the rate and the length
    phase_table,  // one exact row per distinct phase; for rates whose ratio to 16000 has a small denominator
    phase_grid,   // rows on a fine grid of phases, interpolated cubically between them; for any rate
    direct,       // the filter's formula at every tap of every output
};

// The source `automatic` takes for a signal of `n_in` samples at a rate other than 0 and 16000.
KernelSource automatic_kernel_source(size_t n_in, uint32_t source_rate);

// The conversion of a signal that arrives in pieces: each output is computed as soon as every sample
// it draws on has arrived, so only a short stretch of the source is ever held. The outputs are the
// same, bit for bit, however the signal is cut. With `threads` above 1 it converts on threads of its
// own: one beside the caller's decoding, and helpers that share each block's outputs, `threads` in all
// (at most 4 and the cores this process may use). With 1 it converts on the caller's thread.
class StreamingResampler final : public SampleSink {
public:
    explicit StreamingResampler(KernelSource source = KernelSource::automatic, int threads = 1);
    ~StreamingResampler() override;
    StreamingResampler(const StreamingResampler&) = delete;
    StreamingResampler& operator=(const StreamingResampler&) = delete;

    void start(uint32_t source_rate, uint64_t announced_frames) override;
    void take(const float* mono, size_t count) override;

    // Ends the signal and moves the 16 kHz output into `out`. Returns false (and leaves `out` empty)
    // when the rate is 0, no sample came or the output would be empty.
    bool finish(std::vector<float>& out);

private:
    struct State;
    class Worker;
    std::unique_ptr<State> state_;
    bool threaded_;
    std::unique_ptr<HelperThreads> helpers_;  // after the state, and the worker after both: it stops first
    std::unique_ptr<Worker> worker_;
};

// The whole conversion at once. Returns false (and leaves `out` empty) when the rate is 0, the input
// is empty or the output would be.
bool resample_to_16k(const std::vector<float>& in, uint32_t source_rate, std::vector<float>& out,
                     KernelSource source = KernelSource::automatic);

}  // namespace kestrivo
