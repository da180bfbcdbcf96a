#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrivo {

// Threads that wait to share the caller's next piece of work: `run(job)` calls job(0) on the caller's
// thread and job(1) .. job(count()) on the helpers, and returns when every part has returned. A job
// must not throw.
class HelperThreads {
public:
    explicit HelperThreads(size_t count);
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    size_t count() const { return threads_.size(); }
    void run(const std::function<void(size_t part)>& job);

private:
    void serve(size_t part);

    std::mutex mutex_;
    std::condition_variable posted_;
    std::condition_variable finished_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t round_ = 0;    // the job's number, so that each helper takes each job once
    size_t running_ = 0;  // helpers still on the current job
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kestrivo
