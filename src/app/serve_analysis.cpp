#include "app/serve_analysis.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "app/batch_run.h"
#include "platform/paths.h"

namespace kestrivo {

namespace {

// Until the engine reads an open descriptor, an upload is given a name of ours in the spool folder
// for the time of its analysis, with the extension its first bytes call for.
const char* extension_for(int fd) {
    unsigned char head[4] = {0, 0, 0, 0};
    if (pread(fd, head, sizeof head, 0) < 2) return ".wav";
    if (std::memcmp(head, "fLaC", 4) == 0) return ".flac";
    if (std::memcmp(head, "OggS", 4) == 0) return ".ogg";
    if (std::memcmp(head, "ID3", 3) == 0 || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)) return ".mp3";
    return ".wav";
}

FileResult analyse_named(const Engine& engine, Upload& upload, const std::string& spool) {
    static std::atomic<unsigned long> counter{0};
    const std::string path = join_path(spool, "upload-" + std::to_string(getpid()) + "-" +
                                                  std::to_string(counter++) + extension_for(upload.file.get()));
    const std::string self = "/proc/self/fd/" + std::to_string(upload.file.get());
    FileResult result;
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        result.status = Status::error;
        result.reason = std::string("cannot hold the upload: ") + std::strerror(errno);
        return result;
    }
    result = engine.analyse(path);
    unlink(path.c_str());
    return result;
}

}  // namespace

nlohmann::ordered_json analyse_upload(const Engine& engine, const RunFacts& facts, const AnalysisAsk& ask,
                                      Upload& upload, const std::string& spool_directory, ServiceMetrics& metrics) {
    // As a batch file: an exception thrown while it is analysed makes it ERROR, never the end of the service.
    FileResult result = analyse_one_file(
        [&](const std::string&) { return analyse_named(engine, upload, spool_directory); },
        upload.client_name.value_or(std::string()));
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
