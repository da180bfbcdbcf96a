#include "report/result_json.h"

namespace kestrivo {

using json = nlohmann::ordered_json;

bool result_has_figures(const FileResult& r) { return is_processed(r.status) && r.status != Status::too_long; }

bool result_has_notes(const FileResult& r) {
    return !result_has_figures(r) || r.status == Status::no_speech || r.status == Status::too_short;
}

json result_json(const std::string& name, const FileResult& r, const RunFacts& facts) {
    const bool figures = result_has_figures(r);
    const bool notes = result_has_notes(r);
    json o = json::object();
    o["filename"] = name;
    o["score"] = figures && is_scored(r.status) ? json(r.p_fake) : json();
    o["verdict"] = status_word(r.status);
    o["src_sr"] = figures ? json(r.src_sr) : json();
    o["src_channels"] = figures ? json(r.src_channels) : json();
    o["src_seconds"] = figures ? json(r.src_seconds) : json();
    o["out_seconds"] = figures ? json(r.out_seconds) : json();
    o["windows"] = figures ? json(r.windows) : json();
    o["speech_s"] = figures && r.vad_ran ? json(r.speech_s) : json();
    o["speech_ratio"] = figures && r.vad_ran ? json(r.speech_ratio) : json();
    o["notes"] = notes ? json(r.reason) : json();
    o["threshold"] = facts.threshold;
    o["model"] = facts.detector ? json{{"file", facts.model_file},
                                       {"sha256", facts.model_sha256.empty() ? json() : json(facts.model_sha256)}}
                                : json();
    json windows = json::array();
    for (const WindowScore& w : r.window_scores) {
        json entry = {{"start", w.start_s}, {"end", w.end_s}, {"p_fake", w.p_fake}};
        entry["speech"] = r.vad_ran ? json(w.speech_share) : json();
        windows.push_back(std::move(entry));
    }
    o["timeline"] = std::move(windows);
    json regions = json::array();
    for (const SpeechRegion& s : r.speech_regions) regions.push_back({s.start_s, s.end_s});
    o["speech_regions"] = r.vad_ran ? std::move(regions) : json();
    return o;
}

std::string json_line(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace kestrivo
