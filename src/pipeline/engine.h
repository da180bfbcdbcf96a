#pragma once
#include <string>

#include "audio/audio_source.h"
#include "pipeline/analysis_settings.h"
#include "pipeline/detector_set.h"
#include "pipeline/file_result.h"
#include "pipeline/process_file.h"
#include "platform/directory_handle.h"
#include "runtime/ort_environment.h"
#include "runtime/speech_gate_pool.h"

namespace kestrivo {

// Everything a file's analysis needs, set up once and then shared: the runtime environment, the detectors,
// the speech gate and the settings. The command line and the service both analyse through one engine;
// `analyse` may be called from several threads at once. Set-up returns texts and prints nothing.
class Engine {
public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Loads the runtime and creates the environment when not yet done; `notice` gets the runtime's version
    // banner when it loaded now at another API version. The runtime's log messages go to `sink` when given.
    bool open_environment(std::string& notice, std::string& error_text, RuntimeLogSink sink = {});

    // The environment detectors are opened in (open_detector); open once open_environment succeeded.
    const OrtEnvironment& environment() const { return environment_; }

    // Takes one more detector, opened in this engine's environment. A second one makes a set.
    void add_detector(std::unique_ptr<Detector> detector, double weight);

    // Opens the voice-activity model (the environment must be open): one session per thread that runs the
    // gate at once, the first now. After a failure the gate stays off and what the open created is released
    // with the engine.
    bool open_speech_gate(const std::string& model_path, std::string& error_text);

    void set_settings(const AnalysisSettings& settings) { settings_ = settings; }
    const AnalysisSettings& settings() const { return settings_; }

    bool has_detector() const { return !detectors_.empty(); }
    bool has_speech_gate() const { return gate_open_; }
    const DetectorSet& detectors() const { return detectors_; }

    // One input from decoding to its final status (see process_file); a dump goes to `folder`, the
    // input's folder held open. A path is opened as AudioSource::from_path opens it.
    FileResult analyse(AudioSource source, const DirectoryHandle* folder = nullptr) const;
    FileResult analyse(const std::string& path) const { return analyse(AudioSource::from_path(path)); }

    // The same in two steps, so that one file's front end can run while another's detectors do.
    PreparedFile prepare(AudioSource source, const DirectoryHandle* folder = nullptr) const;
    FileResult finish(PreparedFile&& prepared) const;

private:
    // Declared first, so that it outlives the sessions made in it.
    OrtEnvironment environment_;
    DetectorSet detectors_;
    SpeechGatePool gate_;
    bool gate_open_ = false;
    AnalysisSettings settings_;
};

}  // namespace kestrivo
