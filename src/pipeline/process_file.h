#pragma once
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "pipeline/analysis_settings.h"
#include "pipeline/detector_set.h"
#include "pipeline/file_result.h"
#include "pipeline/scoring.h"
#include "platform/directory_handle.h"
#include "runtime/speech_gate_pool.h"

namespace kestrivo {

// A file after the front end: its result so far and, when the detectors are still to judge it, its 16 kHz
// signal and the first model's framing.
struct PreparedFile {
    FileResult result;
    std::vector<float> signal;
    Framing framing;
    bool needs_scoring = false;
};

// The front end of one file: decoding, 16 kHz, the speech gate, the framing figures, the dump, and every
// status that needs no detector (PREPROC, NO_SPEECH, TOO_SHORT, refusals and failures). `folder` is the
// input's folder, held open: a dump goes there (an input without a folder, standard input, gets none).
PreparedFile prepare_file(AudioSource source, const AnalysisSettings& settings, const DetectorSet* detectors,
                          const SpeechGatePool* gate, const DirectoryHandle* folder = nullptr);

// The rest: every model over the prepared signal, the fused P(fake) and the verdict. A file that needs no
// scoring keeps the status it has.
FileResult score_file(PreparedFile&& prepared, const AnalysisSettings& settings, const DetectorSet* detectors);

// Takes one input from decoding to its final status (prepare_file, then score_file). Never fails: per-file problems become the result's
// status and reason. Prints nothing (a dump that could not be written is dumped false). Without detectors
// (null or empty: front end only) every decodable file ends as "PREPROC"; `gate` is null when the speech
// gate is off. Safe to run on several files at once with the same models.
FileResult process_file(AudioSource source, const AnalysisSettings& settings, const DetectorSet* detectors,
                        const SpeechGatePool* gate, const DirectoryHandle* folder = nullptr);

}  // namespace kestrivo
