#pragma once
#include <atomic>
#include <string>

#include "pipeline/engine.h"
#include "report/result_json.h"
#include "service/serve_info.h"
#include "service/serve_metrics.h"
#include "service/serve_options.h"
#include "service/serve_worker_pool.h"

namespace kestrivo {

// What the connections share. The engine, the facts and the gate's facts are set before `ready` turns
// true and only read after; until then analysis requests get 503.
struct ServiceState {
    ServiceState(const ServeOptions& serve_options, const Engine& shared_engine)
        : options(serve_options), engine(shared_engine), pool(serve_options.workers, serve_options.queue) {}

    const ServeOptions& options;
    const Engine& engine;
    RunFacts facts;
    GateFacts gate;
    std::string token;  // empty: no token needed
    std::atomic<bool> ready{false};
    std::atomic<bool> stopping{false};
    WorkerPool pool;
    ServiceMetrics metrics;
};

}  // namespace kestrivo
