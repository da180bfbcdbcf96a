// The service's workers and request places: never more places than workers + queue, each given back,
// every job run on a worker.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "service/serve_worker_pool.h"

using namespace kestrivo;

namespace {

TEST(ServeWorkerPool, AdmitsWorkersPlusQueueAndTakesPlacesBack) {
    WorkerPool pool(2, 3);
    std::vector<WorkerPool::Place> places;
    for (int i = 0; i < 5; ++i) {
        places.push_back(pool.admit());
        EXPECT_TRUE(places.back());
    }
    EXPECT_FALSE(pool.admit());
    EXPECT_EQ(pool.waiting(), 5);
    places.pop_back();
    EXPECT_EQ(pool.waiting(), 4);
    EXPECT_TRUE(pool.admit());  // given back at once, as it goes out of scope
    const WorkerPool::Place moved = std::move(places.front());
    places.clear();
    EXPECT_TRUE(moved);
    EXPECT_EQ(pool.waiting(), 1);  // the moved place is still held
}

TEST(ServeWorkerPool, RunsJobsOnItsWorkersAtMostThatManyAtOnce) {
    constexpr int workers = 2;
    WorkerPool pool(workers, 6);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    std::set<std::thread::id> threads;
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            WorkerPool::Place place = pool.admit();
            ASSERT_TRUE(place);
            pool.run([&] {
                std::unique_lock<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
                most = std::max(most, ++running);
                // Holds the worker until a second job runs beside it, or none can.
                changed.notify_all();
                changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == workers; });
                --running;
            });
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(most, workers);
    EXPECT_EQ(threads.size(), static_cast<size_t>(workers));
    for (const std::thread& caller : callers) EXPECT_EQ(threads.count(caller.get_id()), 0u);
    EXPECT_EQ(pool.waiting(), 0);
    EXPECT_EQ(pool.running(), 0);
}

TEST(ServeWorkerPool, WhatAJobThrowsReachesItsCallerAndTheWorkerGoesOn) {
    WorkerPool pool(1, 0);
    {
        const WorkerPool::Place place = pool.admit();
        EXPECT_THROW(pool.run([] { throw std::bad_alloc(); }), std::bad_alloc);
    }
    const WorkerPool::Place place = pool.admit();
    bool ran = false;
    pool.run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

}  // namespace
