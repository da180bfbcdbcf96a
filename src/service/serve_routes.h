#pragma once
#include <optional>
#include <string>

#include "service/serve_analysis.h"
#include "service/serve_answer.h"
#include "service/serve_request_reader.h"
#include "service/serve_state.h"

namespace kestrivo {

// What becomes of a request once its head is read, decided before any byte of its body: an answer at
// once, or an upload to receive and analyse in the place it was given.
struct RouteDecision {
    std::optional<Answer> answer;  // set: send this and close
    bool drain_body = false;       // with an answer: read the announced body and drop it before closing,
                                   // so that a client that sends it all before reading sees the answer
    AnalysisAsk ask;
    std::optional<std::string> boundary;  // a multipart/form-data body; otherwise the body is the audio
    bool send_continue = false;           // the client waits for 100 Continue before sending the body
    WorkerPool::Place place;
};

// The routes: /healthz and /readyz for anyone; /metrics, /v1/info and /v1/analyze with the token when
// one is set. An upload passes, in this order, readiness (503), its query (400), its encoding and
// framing (415, 400), an empty body (415), its announced length (413), Expect (417) and a free place (429).
RouteDecision route_request(ServiceState& state, const RequestHead& head);

// The query of POST /v1/analyze: `threshold` in [0, 1] and `details` (true, false, 1, 0 or empty for
// true), each at most once, percent-decoded; anything else is a malformed request with the reason.
bool read_ask(const std::string& query, float default_threshold, AnalysisAsk& ask, std::string& problem);

}  // namespace kestrivo
