#include "service/serve_worker_pool.h"

#include <exception>

namespace kestrivo {

WorkerPool::WorkerPool(int workers, int queue_places) : capacity_(workers + queue_places) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

WorkerPool::Place::~Place() {
    if (pool_ == nullptr) return;
    std::lock_guard<std::mutex> lock(pool_->mutex_);
    --pool_->admitted_;
}

WorkerPool::Place& WorkerPool::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        Place gone(std::move(*this));
        pool_ = other.pool_;
        other.pool_ = nullptr;
    }
    return *this;
}

WorkerPool::Place WorkerPool::admit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (admitted_ >= capacity_) return Place();
    ++admitted_;
    return Place(this);
}

void WorkerPool::run(const std::function<void()>& job) {
    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
    std::exception_ptr failure;
    submit(
        [&] {
            // What the job throws is the caller's, never the worker's end.
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        [&] {
            std::lock_guard<std::mutex> done_lock(done_mutex);
            done = true;
            done_signal.notify_one();
        });
    std::unique_lock<std::mutex> lock(done_mutex);
    done_signal.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

void WorkerPool::submit(std::function<void()> job, std::function<void()> then) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.emplace_back(std::move(job), std::move(then));
    }
    wake_.notify_one();
}

int WorkerPool::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return admitted_ - running_;
}

int WorkerPool::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void WorkerPool::work() {
    for (;;) {
        std::pair<std::function<void()>, std::function<void()>> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
        }
        job.first();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        if (job.second) job.second();
    }
}

}  // namespace kestrivo
