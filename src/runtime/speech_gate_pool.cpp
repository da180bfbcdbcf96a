#include "runtime/speech_gate_pool.h"

namespace kestrivo {

bool SpeechGatePool::open(const OrtEnvironment& environment, const std::string& model_path,
                          std::string& error_text) {
    auto first = std::make_unique<SpeechGateModel>();
    if (!first->open(environment, model_path, error_text)) return false;
    environment_ = &environment;
    model_path_ = model_path;
    std::lock_guard lock(mutex_);
    idle_.clear();
    idle_.push_back(std::move(first));
    return true;
}

SpeechGatePool::Lease SpeechGatePool::lend() const {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<SpeechGateModel> model = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(model));
        }
    }
    // Opened outside the lock, so that sessions coming back meanwhile are not held up.
    auto model = std::make_unique<SpeechGateModel>();
    std::string error_text;
    if (model->open(*environment_, model_path_, error_text)) return Lease(*this, std::move(model));
    // The first session opened, so one is always lent out and comes back.
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return !idle_.empty(); });
    model = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(model));
}

void SpeechGatePool::give_back(std::unique_ptr<SpeechGateModel> model) const {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(model));
    }
    returned_.notify_one();
}

}  // namespace kestrivo
