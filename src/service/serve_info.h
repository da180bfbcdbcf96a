#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "report/result_json.h"
#include "service/serve_options.h"

namespace kestrivo {

// The speech gate as /v1/info names it; no file when the gate is off.
struct GateFacts {
    std::string file;
    std::string sha256;
};

// The body of GET /v1/info: the version, the models with their SHA-256, the thresholds and the limits.
nlohmann::ordered_json service_info_json(const ServeOptions& options, const RunFacts& facts, const GateFacts& gate);

}  // namespace kestrivo
