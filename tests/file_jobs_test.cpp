// Several files at once: outcomes leave in file order, whatever order they finish in; no more files than
// the jobs are in their detectors at once; a throw makes one file an ERROR and the rest go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "setup/file_jobs.h"
#include "support/status_printing.h"

using namespace kestrivo;

TEST(FileJobs, OutcomesLeaveInFileOrderAndDetectorsAreSharedByAtMostTheJobs) {
    for (bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "a worker ahead on the front end" : "one worker per job");
        constexpr size_t count = 40;
        constexpr int jobs = 3;
        // Files between the start of their front end and the end of their detectors: one worker more than
        // the jobs may be ahead on a front end, and no more.
        std::atomic<int> in_analysis{0}, most_in_analysis{0};
        std::mutex mutex;
        std::condition_variable changed;
        size_t finished_after_first = 0;
        std::atomic<int> in_detectors{0}, most_in_detectors{0};

        FileWork work;
        work.prepare = [&](size_t i) {
            const int now = ++in_analysis;
            int most = most_in_analysis.load();
            while (now > most && !most_in_analysis.compare_exchange_weak(most, now)) {
            }
            if (i == 7) {
                --in_analysis;
                throw std::runtime_error("broken\nheader");
            }
            PreparedFile prepared;
            prepared.result.status = Status::real;
            prepared.result.p_fake = static_cast<double>(i);
            prepared.needs_scoring = i % 5 != 4;  // some files end at the front end
            if (!prepared.needs_scoring) prepared.result.status = Status::no_speech;
            return prepared;
        };
        work.finish = [&](PreparedFile&& prepared) {
            if (prepared.needs_scoring) {
                const int now = ++in_detectors;
                int most = most_in_detectors.load();
                while (now > most && !most_in_detectors.compare_exchange_weak(most, now)) {
                }
            }
            // File 0 finishes only after two later files have: it leaves first all the same.
            std::unique_lock lock(mutex);
            if (prepared.result.p_fake == 0.0) {
                changed.wait(lock, [&] { return finished_after_first >= 2; });
            } else {
                ++finished_after_first;
                changed.notify_all();
            }
            lock.unlock();
            if (prepared.needs_scoring) --in_detectors;
            --in_analysis;
            return std::move(prepared.result);
        };

        std::vector<size_t> awaited, released;
        std::vector<FileResult> results;
        FileJobsPlan plan;
        plan.jobs = jobs;
        plan.front_end_ahead = ahead;
        run_file_jobs(
            count, plan, work, [&](size_t i) { awaited.push_back(i); },
            [&](size_t i, FileResult&& result) {
                released.push_back(i);
                results.push_back(std::move(result));
            });

        std::vector<size_t> in_order(count);
        for (size_t i = 0; i < count; ++i) in_order[i] = i;
        EXPECT_EQ(released, in_order);
        EXPECT_EQ(awaited, in_order);
        EXPECT_LE(most_in_detectors.load(), jobs);
        EXPECT_LE(most_in_analysis.load(), jobs + (ahead ? 1 : 0));
        for (size_t i = 0; i < count; ++i) {
            if (i == 7) {
                EXPECT_EQ(results[i].status, Status::error);
                EXPECT_EQ(results[i].reason, "analysis failed: broken header");
                continue;
            }
            EXPECT_EQ(results[i].p_fake, static_cast<double>(i));
            EXPECT_EQ(results[i].status, i % 5 == 4 ? Status::no_speech : Status::real);
        }
    }
}

TEST(FileJobs, NoFilesNoWork) {
    FileWork work{[](size_t) -> PreparedFile { throw std::logic_error("called"); },
                  [](PreparedFile&&) -> FileResult { throw std::logic_error("called"); }};
    bool called = false;
    run_file_jobs(0, FileJobsPlan{}, work, [&](size_t) { called = true; }, [&](size_t, FileResult&&) { called = true; });
    EXPECT_FALSE(called);
}
