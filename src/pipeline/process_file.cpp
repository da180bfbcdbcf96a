#include "pipeline/process_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/decoded_audio.h"
#include "audio/decoder_choice.h"
#include "pipeline/dump_writer.h"
#include "pipeline/resampler.h"
#include "pipeline/scoring.h"
#include "pipeline/speech_gate_run.h"
#include "pipeline/speech_rule.h"
#include "pipeline/windowing.h"
#include "runtime/sidecar.h"

namespace kestrivo {

namespace {

// Window of the static engine when no detector is loaded.
constexpr uint64_t preproc_window = 64000;
constexpr uint64_t preproc_hop = 32000;
constexpr float preproc_eps = 1e-7f;

}  // namespace

FileResult process_file(const std::string& path, const AnalysisSettings& settings, const DetectorModel* detector,
                        const SpeechGateModel* gate) {
    FileResult result;

    // The decoder hands its samples to the resampler as it goes, so the source is never held whole, and
    // the conversion runs beside the decoding.
    StreamingResampler resampler(KernelSource::automatic, true);
    DecodedAudio audio;
    audio.sink = &resampler;
    DecodeRefusal refusal = DecodeRefusal::unreadable;
    if (!choose_decoder(path)(path, settings.max_seconds, audio, refusal, result.reason)) {
        result.status = status_of(refusal);
        return result;
    }

    result.src_sr = audio.sample_rate;
    result.src_channels = audio.channels;
    result.src_seconds = static_cast<double>(audio.frames) / audio.sample_rate;

    std::vector<float> signal;
    if (!resampler.finish(signal)) {
        result.status = Status::error;
        result.reason = "resample to 16 kHz failed";
        return result;
    }
    result.out_seconds = static_cast<double>(signal.size()) / 16000.0;

    std::string gate_error;
    if (gate && !run_speech_gate(signal, *gate, settings.vad_threshold, result, gate_error)) {
        result.status = Status::error;
        result.reason = "VAD failed: " + gate_error;
        return result;
    }

    // Framing: fixed windows for a static model (or none), native-length segments for a dynamic one.
    const bool dynamic = detector && detector->wiring().is_dynamic;
    const float eps = detector ? detector->wiring().norm_eps : preproc_eps;
    FramePlan plan;
    std::vector<Segment> segments;
    WindowStats w0;
    if (dynamic) {
        segments = plan_segments(signal.size(), seconds_to_samples_16k(detector->wiring().window_seconds),
                                 seconds_to_samples_16k(detector->wiring().min_segment_seconds),
                                 static_cast<uint64_t>(detector->wiring().min_input_samples));
        result.windows = segments.size();
        result.native_length = true;
        w0 = normalized_window_stats(extract_segment(signal, segments[0]), eps);
    } else {
        const uint64_t window = detector ? static_cast<uint64_t>(detector->wiring().window_samples) : preproc_window;
        const uint64_t hop = detector ? window / 2 : preproc_hop;
        plan = plan_windows(signal.size(), window, hop);
        result.windows = plan.starts.size();
        result.window_samples = window;
        result.hop_samples = hop;
        result.loop_padded = plan.tile && signal.size() < plan.length;
        result.native_length = false;
        w0 = normalized_window_stats(extract_window(signal, plan, 0), eps);
    }
    result.normalized = !detector || detector->wiring().do_normalize;
    result.norm_w0_mean = w0.mean;
    result.norm_w0_std = w0.std;

    if (settings.dump) {
        result.dump_path = dump_path_for(path);
        result.dumped = write_dump(result.dump_path, signal);
    }

    if (!detector) {
        result.status = Status::preproc;
        result.reason.clear();
        return result;
    }

    // Too little speech: the detector never judges beeps, music or silence.
    if (apply_speech_rule(result, settings.vad_min_speech)) return result;

    if (dynamic && detector->wiring().min_input_samples > static_cast<int64_t>(signal.size())) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "%zu samples < %lld min (%.3f s; conv receptive field)", signal.size(),
                      static_cast<long long>(detector->wiring().min_input_samples), result.out_seconds);
        result.status = Status::too_short;
        result.reason = reason;
        return result;
    }

    double p_fake = 0.0;
    std::string error;
    std::vector<float> window_p;
    const bool scored = dynamic ? score_all_windows(signal, segments, *detector, p_fake, window_p, error)
                                : score_all_windows(signal, plan, *detector, p_fake, window_p, error);
    if (!scored) {
        result.status = Status::error;
        result.reason = "inference failed: " + error;
        return result;
    }

    // Where each window lies in the signal; a tiled window stands for the whole (shorter) signal.
    for (size_t k = 0; k < window_p.size(); ++k) {
        const uint64_t start = dynamic ? segments[k].start : plan.starts[k];
        const uint64_t end =
            dynamic ? start + segments[k].length : std::min<uint64_t>(start + plan.length, signal.size());
        WindowScore w;
        w.start_s = static_cast<double>(start) / 16000.0;
        w.end_s = static_cast<double>(end) / 16000.0;
        w.p_fake = window_p[k];
        w.speech_share = speech_share(w.start_s, w.end_s, result.speech_regions);
        result.window_scores.push_back(w);
    }

    result.p_fake = p_fake;
    result.status = p_fake >= static_cast<double>(settings.threshold) ? Status::ai : Status::real;
    result.reason.clear();
    return result;
}

}  // namespace kestrivo
