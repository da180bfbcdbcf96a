#pragma once
#include <httplib.h>

#include <atomic>
#include <string>

#include "pipeline/engine.h"
#include "report/result_json.h"
#include "service/serve_info.h"
#include "service/serve_metrics.h"
#include "service/serve_options.h"
#include "service/serve_worker_pool.h"

namespace kestrivo {

// What the request handlers share. The engine, the facts and the gate's facts are set before `ready`
// turns true and only read after; until then analysis requests get 503.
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

// The HTTP service on httplib: its routes, and connections served one request each through
// serve_connection, so that every read is bounded in time and bytes.
class DetectionServer : public httplib::Server {
public:
    explicit DetectionServer(ServiceState& state);

    // Binds the listening socket (port 0: any free one); false with the reason. `port` gets the port.
    bool bind(const std::string& address, int& port, std::string& error);

    // Serves one request on a connected socket and closes it, as for an accepted connection.
    void serve_socket(int socket);

private:
    bool process_and_close_socket(socket_t sock) override;
    void analyze(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);

    ServiceState& state_;
};

}  // namespace kestrivo
