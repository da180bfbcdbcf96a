#pragma once
#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "pipeline/engine.h"
#include "report/result_json.h"
#include "service/serve_metrics.h"
#include "service/serve_upload.h"

namespace kestrivo {

// What a request asks for besides its files.
struct AnalysisAsk {
    float threshold = 0.5f;  // the run's threshold unless the request names one
    bool details = false;    // add the details block's figures under "details"
};

// One uploaded file through the engine, on the calling thread, exactly as a file of a batch (the upload's
// descriptor is given up to it): its JSON object is the batch's JSON Lines row, named by the client's
// name for it (null without one). The file is counted in `metrics`. Once `client_gone` is set the
// analysis stops and the file is an ERROR that says why.
nlohmann::ordered_json analyse_upload(const Engine& engine, const RunFacts& facts, const AnalysisAsk& ask,
                                      Upload& upload, ServiceMetrics& metrics, const std::atomic<bool>& client_gone);

}  // namespace kestrivo
