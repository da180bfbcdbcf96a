#include "pipeline/process_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "audio/decode_source.h"
#include "audio/decoded_audio.h"
#include "pipeline/dump_writer.h"
#include "pipeline/resampler.h"
#include "pipeline/scoring.h"
#include "pipeline/speech_gate_run.h"
#include "pipeline/speech_rule.h"
#include "pipeline/windowing.h"
#include "platform/paths.h"
#include "platform/usable_cores.h"

namespace kestrivo {

namespace {

// A dynamic model's input floor above the signal's length: the detector cannot judge the file.
bool below_input_floor(const DetectorWiring& wiring, size_t samples, double seconds, FileResult& result) {
    // A signal exactly at the floor passes, and models with a fixed input length are not checked
    // here.
    if (!wiring.is_dynamic || wiring.min_input_samples <= static_cast<int64_t>(samples)) return false;
    char reason[128];
    std::snprintf(reason, sizeof reason, "%zu samples < %lld min (%.3f s; conv receptive field)", samples,
                  static_cast<long long>(wiring.min_input_samples), seconds);
    result.status = Status::too_short;
    result.reason = reason;
    return true;
}

// The notice for a scored file whose source is at a rate the models are unreliable at.
std::string unreliable_rate_notice(uint32_t source_rate, double unreliable_rate) {
    // A limit of zero means no notice. With a limit of 8000, a source at 8000 Hz gets the notice
    // and one at 16000 Hz does not.
    if (!(unreliable_rate > 0) || source_rate > unreliable_rate) return std::string();
    char text[160];
    std::snprintf(text, sizeof text, "source at %u Hz: the model is unreliable at %g Hz and below", source_rate,
                  unreliable_rate);
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

PreparedFile prepare_file(AudioSource source, const AnalysisSettings& settings, const DetectorSet* detectors,
                          const SpeechGatePool* gate, const DirectoryHandle* folder) {
    PreparedFile prepared;
    FileResult& result = prepared.result;
    if (detectors && detectors->empty()) detectors = nullptr;

    // The decoder hands its samples to the resampler as it goes, so the source is never held whole, and
    // the conversion runs beside the decoding when the file may use more than one thread.
    const auto decode_start = std::chrono::steady_clock::now();
    const int threads = settings.front_end_threads > 0 ? settings.front_end_threads : usable_cores();
    StreamingResampler resampler(KernelSource::automatic, threads);
    DecodedAudio audio;
    audio.sink = &resampler;
    audio.threads = threads;
    DecodeRefusal refusal = DecodeRefusal::unreadable;
    if (!decode_source(source, settings.max_seconds, audio, refusal, result.reason)) {
        result.status = status_of(refusal);
        result.decode_seconds = seconds_since(decode_start);
        return prepared;
    }

    result.src_sr = audio.sample_rate;
    result.src_channels = audio.channels;
    result.src_seconds = static_cast<double>(audio.frames) / audio.sample_rate;

    std::vector<float>& signal = prepared.signal;
    if (!resampler.finish(signal)) {
        result.status = Status::error;
        result.reason = "resample to 16 kHz failed";
        return prepared;
    }
    result.out_seconds = static_cast<double>(signal.size()) / 16000.0;
    result.decode_seconds = seconds_since(decode_start);

    const auto gate_start = std::chrono::steady_clock::now();
    std::string gate_error;
    const bool gate_failed =
        gate && !run_speech_gate(signal, gate->lend().model(), settings.vad_threshold, result, gate_error);
    result.inference_seconds = seconds_since(gate_start);
    if (gate_failed) {
        result.status = Status::error;
        result.reason = "VAD failed: " + gate_error;
        return prepared;
    }

    // The figures describe the first model's framing, or the front end's own without a detector.
    const DetectorWiring front_end;
    const DetectorWiring& wiring = detectors ? detectors->primary().wiring() : front_end;
    prepared.framing = plan_framing(signal.size(), wiring);
    const Framing& framing = prepared.framing;
    result.windows = framing.count();
    result.native_length = framing.native_length;
    if (!framing.native_length) {
        result.window_samples = framing.plan.length;
        result.hop_samples = framing.plan.length / 2;
        result.loop_padded = framing.plan.tile && signal.size() < framing.plan.length;
    }
    const WindowStats w0 = normalized_window_stats(framed_window(signal, framing, 0), wiring.norm_eps);
    result.normalized = wiring.do_normalize;
    result.norm_w0_mean = w0.mean;
    result.norm_w0_std = w0.std;

    if (settings.dump && folder != nullptr) {
        result.dump_path = dump_path_for(source.name());
        const size_t cut = result.dump_path.find_last_of(path_separators());
        result.dumped = write_dump(
            DumpPlace{folder, cut == std::string::npos ? result.dump_path : result.dump_path.substr(cut + 1)}, signal);
    }

    if (!detectors) {
        result.status = Status::preproc;
        result.reason.clear();
        return prepared;
    }

    // Too little speech: the detector never judges beeps, music or silence.
    if (apply_speech_rule(result, settings.vad_min_speech)) return prepared;

    for (const DetectorSet::Member& member : detectors->members())
        if (below_input_floor(member.detector->wiring(), signal.size(), result.out_seconds, result)) return prepared;
    prepared.needs_scoring = true;
    return prepared;
}

FileResult score_file(PreparedFile&& prepared, const AnalysisSettings& settings, const DetectorSet* detectors) {
    FileResult result = std::move(prepared.result);
    // A file settled in prepare_file passes through with its status and reason unchanged.
    if (!prepared.needs_scoring || !detectors || detectors->empty()) return result;
    const std::vector<float> signal = std::move(prepared.signal);

    const auto detector_start = std::chrono::steady_clock::now();
    std::vector<ModelScore> scores(detectors->size());
    for (size_t i = 0; i < scores.size(); ++i) {
        const Detector& detector = *detectors->members()[i].detector;
        // The first member reuses the framing its figures were reported from; the others may need
        // different windows, so theirs are planned from their own wiring.
        const Framing own = i == 0 ? prepared.framing : plan_framing(signal.size(), detector.wiring());
        std::string error;
        if (!score_framing(signal, own, detector, result.speech_regions, static_cast<size_t>(settings.window_batch), scores[i],
                           error)) {
            // Added to the gate's time already stored there, so the figure covers both, even when
            // a detector fails.
            result.inference_seconds += seconds_since(detector_start);
            result.status = Status::error;
            result.reason = "inference failed: " + error;
            return result;
        }
    }

    result.inference_seconds += seconds_since(detector_start);
    result.p_fake = detectors->fuse(scores);
    // Copied before the scores are moved away in the next step, which would leave nothing to copy.
    result.window_scores = scores.front().windows;
    if (scores.size() > 1) result.model_scores = std::move(scores);
    result.status = verdict_at(result.p_fake, settings.threshold);
    result.reason.clear();
    result.notice = unreliable_rate_notice(result.src_sr, detectors->unreliable_source_rate_hz());
    return result;
}

FileResult process_file(AudioSource source, const AnalysisSettings& settings, const DetectorSet* detectors,
                        const SpeechGatePool* gate, const DirectoryHandle* folder) {
    return score_file(prepare_file(std::move(source), settings, detectors, gate, folder), settings, detectors);
}

}  // namespace kestrivo
