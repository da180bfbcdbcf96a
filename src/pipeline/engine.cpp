/*
 * Hands the engine's shared parts to the two halves of a file's analysis, with null standing for a
 * missing detector or speech gate.
 */
#include "pipeline/engine.h"

#include <utility>

#include "pipeline/process_file.h"

namespace kestrivo {

bool Engine::open_environment(std::string& notice, std::string& error_text, RuntimeLogSink sink) {
    return environment_.open(notice, error_text, std::move(sink));
}

void Engine::add_detector(std::unique_ptr<Detector> detector, double weight) {
    detectors_.add(std::move(detector), weight);
}

bool Engine::open_speech_gate(const std::string& model_path, std::string& error_text) {
    // The flag follows the latest attempt, so a failed call also turns off a gate opened earlier.
    gate_open_ = gate_.open(environment_, model_path, error_text);
    return gate_open_;
}

FileResult Engine::analyse(AudioSource source, const DirectoryHandle* folder) const {
    return finish(prepare(std::move(source), folder));
}

PreparedFile Engine::prepare(AudioSource source, const DirectoryHandle* folder) const {
    // Without a detector, a file that gets through the front end ends as PREPROC.
    return prepare_file(std::move(source), settings_, has_detector() ? &detectors_ : nullptr,
                        gate_open_ ? &gate_ : nullptr, folder);
}

FileResult Engine::finish(PreparedFile&& prepared) const {
    return score_file(std::move(prepared), settings_, has_detector() ? &detectors_ : nullptr);
}

}  // namespace kestrivo
