#include "pipeline/process_file.h"

#include <cstdio>
#include <vector>

#include "audio/decoded_audio.h"
#include "audio/decoder_choice.h"
#include "pipeline/dump_writer.h"
#include "pipeline/resampler.h"
#include "pipeline/windowing.h"
#include "platform/paths.h"

namespace {

// Window of the static engine when no detector is loaded.
constexpr uint64_t preproc_window = 64000;
constexpr uint64_t preproc_hop = 32000;
constexpr float preproc_eps = 1e-7f;

}  // namespace

FileResult process_file(const std::string& path, const RunOptions& options) {
    FileResult result;

    // Opening a FIFO or a device would block or read something that is not a file.
    if (const char* kind = special_file_kind(path)) {
        result.status = "UNREADABLE";
        result.reason = std::string("not a regular file (") + kind + ")";
        return result;
    }

    DecodedAudio audio;
    if (!choose_decoder(path)(path, options.max_seconds, audio, result.status, result.reason)) {
        if (result.status == "TOO_LONG") result.ok = true;
        return result;
    }

    result.src_sr = audio.sample_rate;
    result.src_channels = audio.channels;
    result.src_seconds = static_cast<double>(audio.samples.size()) / audio.sample_rate;

    std::vector<float> signal;
    if (!resample_to_16k(audio.samples, audio.sample_rate, signal)) {
        result.status = "ERROR";
        result.reason = "resample to 16 kHz failed";
        return result;
    }
    audio.samples = std::vector<float>();  // the source is not needed past this point
    result.out_seconds = static_cast<double>(signal.size()) / 16000.0;

    FramePlan plan = plan_windows(signal.size(), preproc_window, preproc_hop);
    result.windows = plan.starts.size();
    result.loop_padded = plan.tile && signal.size() < plan.length;
    result.native_length = false;
    WindowStats w0 = normalized_window_stats(extract_window(signal, plan, 0), preproc_eps);
    result.norm_w0_mean = w0.mean;
    result.norm_w0_std = w0.std;

    if (options.dump) {
        result.dump_path = dump_path_for(path);
        result.dumped = write_dump(result.dump_path, signal);
        if (!result.dumped) std::fprintf(stderr, "[dump] Cannot write: %s\n", result.dump_path.c_str());
    }

    result.ok = true;
    result.status = "PREPROC";
    result.reason.clear();
    return result;
}
