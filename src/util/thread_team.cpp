/*
 * Shares the items of a loop between the calling thread and helper threads started for that one
 * call. A common counter hands out the indices, so a slow item holds up only the member running
 * it. The first exception is kept under a lock and raises a flag that members check before each
 * further item; it is rethrown once the helpers are joined.
 */
#include "util/thread_team.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrane {

void ThreadTeam::ForEach(size_t n, const std::function<void(size_t, int)>& item) const {
    // No more threads than items: 8 members with 3 items make 3, and an empty loop starts none.
    const int threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(members_), n));
    if (threads <= 1) {
        for (size_t i = 0; i < n; i++)
            item(i, 0);
        return;
    }
    std::atomic<size_t> next(0);
    std::atomic<bool> stop(false);
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto run = [&](int member) {
        try {
            for (size_t i = next++; i < n && !stop.load(std::memory_order_relaxed); i = next++)
                item(i, member);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; t++) {
        try {
            helpers.emplace_back(run, t);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the members started take every item
        }
    }
    run(0);
    // The helpers hold references to this frame's locals, so they must end before it does.
    for (auto& helper : helpers)
        helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kestrane
