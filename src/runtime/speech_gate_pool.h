#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/speech_gate_model.h"

namespace kestrivo {

// The speech gate's sessions for a run, one for each thread that runs the gate at the same time. A file's
// gate makes a Run call per 32 ms chunk, thousands a file; threads sharing one session contended on the
// runtime's locks inside it until the gate cost as much as the detector and more jobs barely helped. Each
// session gives the same figures, so which one a file gets does not matter.
class SpeechGatePool {
public:
    // A session lent to one caller until the lease ends.
    class Lease {
    public:
        Lease(const SpeechGatePool& pool, std::unique_ptr<SpeechGateModel> model)
            : pool_(pool), model_(std::move(model)) {}
        ~Lease() { pool_.give_back(std::move(model_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        const SpeechGateModel& model() const { return *model_; }

    private:
        const SpeechGatePool& pool_;
        std::unique_ptr<SpeechGateModel> model_;
    };

    // Opens the first session (which checks the model's streaming contract); `environment` must outlive
    // the pool.
    bool open(const OrtEnvironment& environment, const std::string& model_path, std::string& error_text);

    // A session no other caller holds: an idle one, or a new one; when a new one cannot be opened, the next
    // that comes back.
    Lease lend() const;

private:
    void give_back(std::unique_ptr<SpeechGateModel> model) const;

    const OrtEnvironment* environment_ = nullptr;
    std::string model_path_;
    mutable std::mutex mutex_;
    mutable std::condition_variable returned_;
    mutable std::vector<std::unique_ptr<SpeechGateModel>> idle_;
};

}  // namespace kestrivo
