#include "report/result_json.h"

#include "report/hex_digit.h"
#include "report/json_text.h"

namespace kestrivo {

using json = nlohmann::ordered_json;

json model_json(const RunFacts& facts) {
    json model{{"file", facts.model_file}, {"sha256", facts.model_sha256.empty() ? json() : json(facts.model_sha256)}};
    if (facts.mean_file_score) model["file_score"] = "mean";
    return model;
}

bool result_has_figures(const FileResult& r) { return is_processed(r.status) && r.status != Status::too_long; }

bool result_has_notes(const FileResult& r) {
    return !result_has_figures(r) || r.status == Status::no_speech || r.status == Status::too_short;
}

// Overwrites notes in both cases. Where result_has_notes holds, the answer is true even for an
// empty reason, so the JSON field is then an empty string, not null; an empty notice gives false.
bool result_notes(const FileResult& r, std::string& notes) {
    if (result_has_notes(r)) {
        notes = r.reason;
        return true;
    }
    notes = r.notice;
    return !r.notice.empty();
}

namespace {

json timeline_json(const std::vector<WindowScore>& windows, bool speech) {
    json timeline = json::array();
    for (const WindowScore& w : windows) {
        json entry = {{"start", w.start_s}, {"end", w.end_s}, {"p_fake", single_precision(w.p_fake)}};
        entry["speech"] = speech ? json(w.speech_share) : json();
        timeline.push_back(std::move(entry));
    }
    return timeline;
}

// True when the name reads back from JSON as the same bytes: valid UTF-8.
bool json_keeps(const std::string& name) {
    // The dump serves as the UTF-8 check: in its default strict mode it throws type_error on a bad
    // byte, and its text is thrown away.
    try {
        (void)json(name).dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being negative where char is signed, which would
        // index before the table. Byte 0xC3 gives digits[12] and digits[3], "c3".
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

}  // namespace

// The count decides, not the index, because 0 is a valid shard index.
json shard_json(const RunFacts& facts) {
    return facts.shard_count > 0 ? json{{"index", facts.shard_index}, {"count", facts.shard_count}} : json();
}

// Once "filename_bytes" is present there is no falling back to "filename", whose bad bytes may
// have been replaced. On false, name may hold the part decoded so far, so use it only on true.
bool record_file_name(const nlohmann::json& record, std::string& name) {
    const auto bytes = record.find("filename_bytes");
    if (bytes == record.end()) {
        const auto text = record.find("filename");
        if (text == record.end() || !text->is_string()) return false;
        name = text->get<std::string>();
        return true;
    }
    if (!bytes->is_string()) return false;
    const std::string& hex = bytes->get_ref<const std::string&>();
    // Two digits make a byte; with an even length, i + 1 below stays inside the text.
    if (hex.size() % 2 != 0) return false;
    name.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        // "c3" gives 12 * 16 + 3 = 195, the byte hex_of started from.
        name += static_cast<char>(high * 16 + low);
    }
    return true;
}

json result_json(const std::string& name, const FileResult& r, const RunFacts& facts) {
    const bool figures = result_has_figures(r);
    json o = json::object();
    o["filename"] = name;
    o["score"] = figures && is_scored(r.status) ? json(score_value(r.p_fake)) : json();
    o["verdict"] = status_word(r.status);
    o["src_sr"] = figures ? json(r.src_sr) : json();
    o["src_channels"] = figures ? json(r.src_channels) : json();
    o["src_seconds"] = figures ? json(r.src_seconds) : json();
    o["out_seconds"] = figures ? json(r.out_seconds) : json();
    o["windows"] = figures ? json(r.windows) : json();
    o["speech_s"] = figures && r.vad_ran ? json(r.speech_s) : json();
    o["speech_ratio"] = figures && r.vad_ran ? json(r.speech_ratio) : json();
    std::string note_text;
    o["notes"] = result_notes(r, note_text) ? json(note_text) : json();
    o["threshold"] = single_precision(static_cast<float>(facts.threshold));
    o["model"] = facts.detector ? model_json(facts) : json();
    o["timeline"] = timeline_json(r.window_scores, r.vad_ran);
    json regions = json::array();
    for (const SpeechRegion& s : r.speech_regions) regions.push_back({s.start_s, s.end_s});
    o["speech_regions"] = r.vad_ran ? std::move(regions) : json();
    if (!r.model_scores.empty()) {
        json models = json::array();
        for (size_t i = 0; i < r.model_scores.size(); ++i) {
            const ModelFacts member = i < facts.members.size() ? facts.members[i] : ModelFacts{};
            models.push_back({{"file", member.file},
                              {"sha256", member.sha256.empty() ? json() : json(member.sha256)},
                              {"weight", member.weight},
                              {"score", score_value(r.model_scores[i].p_fake)},
                              {"timeline", timeline_json(r.model_scores[i].windows, r.vad_ran)}});
        }
        o["models"] = std::move(models);
    }
    o["shard"] = shard_json(facts);
    o["version"] = facts.version;
    if (!json_keeps(name)) o["filename_bytes"] = hex_of(name);
    return o;
}

json result_details_json(const FileResult& r) {
    json d = json::object();
    d["engine"] = r.native_length ? "native-length" : "windowed";
    d["window_samples"] = r.native_length ? json() : json(r.window_samples);
    d["hop_samples"] = r.native_length ? json() : json(r.hop_samples);
    d["loop_padded"] = r.loop_padded;
    d["normalized"] = r.normalized;
    d["norm_w0_mean"] = r.normalized ? json(r.norm_w0_mean) : json();
    d["norm_w0_std"] = r.normalized ? json(r.norm_w0_std) : json();
    d["vad_chunks"] = r.vad_ran ? json(r.vad_chunks) : json();
    d["vad_speech_chunks"] = r.vad_ran ? json(r.vad_speech_chunks) : json();
    json head = json::array();
    for (uint64_t i = 0; i < r.vad_p_head_count; ++i) head.push_back(single_precision(r.vad_p_head[i]));
    d["vad_p_head"] = r.vad_ran ? std::move(head) : json();
    d["decode_seconds"] = r.decode_seconds;
    d["inference_seconds"] = r.inference_seconds;
    return d;
}

std::string json_line(const json& object) { return json_text(object) + "\n"; }

}  // namespace kestrivo
