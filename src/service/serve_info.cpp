#include "service/serve_info.h"

#include "audio/source_limits.h"
#include "report/json_text.h"
#include "service/serve_upload.h"
#include "setup/version.h"

namespace kestrivo {

namespace {

using json = nlohmann::ordered_json;

json hex_or_null(const std::string& hex) { return hex.empty() ? json() : json(hex); }

}  // namespace

json service_info_json(const ServeOptions& options, const RunFacts& facts, const GateFacts& gate) {
    json models = json::array();
    if (facts.members.empty())
        models.push_back({{"file", facts.model_file}, {"sha256", hex_or_null(facts.model_sha256)}, {"weight", 1.0}});
    for (const ModelFacts& member : facts.members)
        models.push_back({{"file", member.file}, {"sha256", hex_or_null(member.sha256)}, {"weight", member.weight}});
    json info = json::object();
    info["version"] = kestrivo_version;
    info["models"] = std::move(models);
    info["model_set"] = facts.members.empty()
                            ? json()
                            : json{{"file", facts.model_file}, {"sha256", hex_or_null(facts.model_sha256)}};
    info["speech_gate"] = gate.file.empty() ? json() : json{{"file", gate.file}, {"sha256", hex_or_null(gate.sha256)}};
    info["thresholds"] = {{"threshold", single_precision(static_cast<float>(facts.threshold))},
                          {"vad_threshold", single_precision(options.vad_threshold)},
                          {"vad_min_speech", options.vad_min_speech}};
    info["limits"] = {{"max_upload_bytes", options.max_upload_bytes},
                      {"max_files_per_request", max_files_per_request},
                      {"max_seconds", options.max_seconds},
                      {"decode_budget_frames", max_source_frames},
                      {"request_timeout_seconds", options.request_timeout},
                      {"workers", options.workers},
                      {"queue", options.queue},
                      {"detector_threads", options.intra_op_threads}};
    return info;
}

}  // namespace kestrivo
