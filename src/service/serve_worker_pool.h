#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kestrivo {

// The service's analysis workers and the places of the requests that wait for them. A request takes a
// place when it arrives, before its body is read, and keeps it until it is answered: so at most
// workers + queue requests hold an upload at any time, and a request beyond them is refused at once.
class WorkerPool {
public:
    WorkerPool(int workers, int queue_places);
    // Runs every job handed in, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // One request's place, given back when it goes.
    class Place {
    public:
        Place() = default;
        explicit Place(WorkerPool* pool) : pool_(pool) {}
        ~Place();
        Place(Place&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
        Place& operator=(Place&& other) noexcept;
        explicit operator bool() const { return pool_ != nullptr; }

    private:
        WorkerPool* pool_ = nullptr;
    };

    // A place, or an empty one when workers + queue requests hold one already.
    Place admit();

    // Runs `job` on a worker and returns when it is done, throwing what the job threw. The caller holds a
    // place, so a worker is free or the job waits among at most `queue` others.
    void run(const std::function<void()>& job);
    // Hands `job` to a worker and returns at once; `then` runs on the worker once the job is off it (so
    // the counts never see it twice). Neither may throw.
    void submit(std::function<void()> job, std::function<void()> then);

    // Requests holding a place that are not on a worker (receiving or waiting), and those on one.
    int waiting() const;
    int running() const;

private:
    void work();

    const int capacity_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
    int admitted_ = 0;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kestrivo
