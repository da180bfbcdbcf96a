#include "service/serve_analysis.h"

#include <utility>

#include "audio/audio_source.h"
#include "platform/cancellation.h"
#include "setup/file_jobs.h"

namespace kestrivo {

nlohmann::ordered_json analyse_upload(const Engine& engine, const RunFacts& facts, const AnalysisAsk& ask,
                                      Upload& upload, ServiceMetrics& metrics, const std::atomic<bool>& client_gone) {
    // The upload is read through its own descriptor, from its first bytes; its name is only a label. As
    // for a batch file, an exception thrown while it is analysed makes it ERROR, never the end of the service.
    FileResult result;
    if (client_gone) {
        result.reason = "the client closed the connection before the analysis ended";
    } else {
        // The speech gate and the detectors stop at their next step once the client is gone.
        const CancelScope scope(client_gone);
        result = guarded_analysis([&] {
            return engine.analyse(AudioSource::from_descriptor(upload.client_name.value_or("upload"), std::move(upload.file)));
        });
    }
    // The threshold only turns a score into a verdict, so a request's own gives what a run with it gives.
    if (is_scored(result.status)) result.status = verdict_at(result.p_fake, ask.threshold);
    metrics.count_file(result);
    RunFacts request_facts = facts;
    request_facts.threshold = ask.threshold;
    nlohmann::ordered_json row = result_json(upload.client_name.value_or(std::string()), result, request_facts);
    if (!upload.client_name) row["filename"] = nullptr;
    if (ask.details) row["details"] = result_details_json(result);
    return row;
}

}  // namespace kestrivo
