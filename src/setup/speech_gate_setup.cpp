#include "setup/speech_gate_setup.h"

#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "setup/runtime_log.h"

namespace kestrivo {

GateSetup set_up_speech_gate(const RunOptions& options, Engine& engine) {
    if (options.no_vad) return GateSetup::off;
    const std::string path = options.vad_model_path.empty()
                                 ? join_path(executable_directory(), default_speech_gate_file)
                                 : options.vad_model_path;
    // Only a regular file is a model: a directory, a dangling link or a device is "not found".
    if (!is_regular_file(path)) {
        std::fprintf(stderr,
                     "[vad] speech gate DISABLED: %s not found.\n"
                     "[vad] Non-speech audio (beeps, chimes, music, rain) can score as AI\n"
                     "[vad] without it. Fetch the MIT-licensed model from\n"
                     "[vad] %s\n"
                     "[vad] and place it beside the exe, or silence this with --no-vad.\n",
                     shown_path(path).c_str(), silero_vad_download);
        return GateSetup::off;
    }
    std::string error_text;
    std::string notice;
    const bool opened = engine.open_environment(notice, error_text, runtime_log_sink());
    if (!notice.empty()) std::fputs(notice.c_str(), stderr);
    if (opened && engine.open_speech_gate(path, error_text)) {
        if (!options.quiet)
            std::fprintf(stderr, "[vad] %s  (Silero, CPU EP, 32 ms chunks, thr %.2f, min speech %.2f s)\n",
                         shown_path(path).c_str(), static_cast<double>(options.vad_threshold), options.vad_min_speech);
        return GateSetup::on;
    }
    if (options.preproc) {
        std::fprintf(stderr, "[vad] %s\n[vad] Gate disabled for --preproc.\n", error_text.c_str());
        return GateSetup::off;
    }
    std::fprintf(stderr,
                 "[vad] %s\n[vad] Refusing to run UNGATED while a VAD model is present.\n"
                 "[vad] Fix/replace %s or pass --no-vad explicitly.\n",
                 error_text.c_str(), shown_path(path).c_str());
    return GateSetup::refused;
}

}  // namespace kestrivo
