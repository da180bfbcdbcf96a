/*
 * Shares one job at a time between the caller and waiting threads, using a round number to
 * announce it and a counter to end it.
 */
#include "pipeline/helper_threads.h"

namespace kestrivo {

HelperThreads::HelperThreads(size_t count) {
    threads_.reserve(count);
    // Parts start at 1 because the caller runs part 0.
    for (size_t part = 1; part <= count; ++part) threads_.emplace_back([this, part] { serve(part); });
}

HelperThreads::~HelperThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    posted_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void HelperThreads::run(const std::function<void(size_t part)>& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the address is kept, which holds because run does not return before every helper is
        // done.
        job_ = &job;
        ++round_;
        running_ = threads_.size();
    }
    posted_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return running_ == 0; });
    job_ = nullptr;
}

void HelperThreads::serve(size_t part) {
    size_t done_round = 0;
    for (;;) {
        const std::function<void(size_t)>* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing rounds lets a helper that was not yet waiting at the notification still
            // find the job.
            posted_.wait(lock, [&] { return quit_ || round_ != done_round; });
            if (quit_) return;
            done_round = round_;
            job = job_;
        }
        (*job)(part);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        finished_.notify_one();
    }
}

}  // namespace kestrivo
