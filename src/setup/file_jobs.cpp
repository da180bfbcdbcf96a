#include "setup/file_jobs.h"

#include <condition_variable>
#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/library_message.h"

namespace kestrivo {

FileResult guarded_analysis(const std::function<FileResult()>& analyse) {
    FileResult failed;
    failed.status = Status::error;
    try {
        return analyse();
    } catch (const std::bad_alloc&) {
        failed.reason = "out of memory while analysing this file";
    } catch (const std::exception& e) {
        failed.reason = "analysis failed: " + library_message(e.what());
    } catch (...) {
        failed.reason = "analysis failed: unknown exception";
    }
    return failed;
}

namespace {

// What the workers and the releasing thread share, under one lock.
class JobBoard {
public:
    JobBoard(size_t count, const FileJobsPlan& plan) : count_(count), plan_(plan) {}

    // The next file for a worker, once the window of waiting results allows it; false when none is left.
    bool take(size_t& index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return next_ >= count_ || next_ < released_ + plan_.lookahead; });
        if (next_ >= count_) return false;
        index = next_++;
        return true;
    }

    // A place among the files in their detectors.
    void enter_detectors() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return scoring_ < static_cast<size_t>(plan_.jobs); });
        ++scoring_;
    }

    void leave_detectors() {
        std::lock_guard lock(mutex_);
        --scoring_;
        changed_.notify_all();
    }

    void done(size_t index, FileResult&& result) {
        std::lock_guard lock(mutex_);
        finished_.emplace(index, std::move(result));
        changed_.notify_all();
    }

    // On the releasing thread: for each file in order, says it is awaited, waits for it and releases it.
    void release_all(const std::function<void(size_t)>& awaiting,
                     const std::function<void(size_t, FileResult&&)>& release) {
        std::unique_lock lock(mutex_);
        while (released_ < count_) {
            const size_t index = released_;
            lock.unlock();
            awaiting(index);
            lock.lock();
            changed_.wait(lock, [&] { return finished_.count(index) > 0; });
            FileResult result = std::move(finished_.at(index));
            finished_.erase(index);
            ++released_;
            changed_.notify_all();
            lock.unlock();
            release(index, std::move(result));
            lock.lock();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const size_t count_;
    const FileJobsPlan plan_;
    size_t next_ = 0;      // the next file to take
    size_t released_ = 0;  // files released so far; the next to release
    size_t scoring_ = 0;   // files in their detectors now
    std::map<size_t, FileResult> finished_;
};

// Holds a place among the files in their detectors for as long as it lives.
class DetectorPlace {
public:
    explicit DetectorPlace(JobBoard& board) : board_(board) { board_.enter_detectors(); }
    ~DetectorPlace() { board_.leave_detectors(); }
    DetectorPlace(const DetectorPlace&) = delete;
    DetectorPlace& operator=(const DetectorPlace&) = delete;

private:
    JobBoard& board_;
};

}  // namespace

void run_file_jobs(size_t count, const FileJobsPlan& plan, const FileWork& work,
                   const std::function<void(size_t)>& awaiting,
                   const std::function<void(size_t, FileResult&&)>& release) {
    if (count == 0) return;
    JobBoard board(count, plan);
    const auto worker = [&] {
        size_t index = 0;
        while (board.take(index)) {
            FileResult result = guarded_analysis([&] {
                PreparedFile prepared = work.prepare(index);
                if (!prepared.needs_scoring) return work.finish(std::move(prepared));
                DetectorPlace place(board);
                return work.finish(std::move(prepared));
            });
            board.done(index, std::move(result));
        }
    };
    const size_t workers = std::min(count, static_cast<size_t>(plan.jobs) + (plan.front_end_ahead ? 1 : 0));
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t i = 0; i < workers; ++i) threads.emplace_back(worker);
    board.release_all(awaiting, release);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace kestrivo
