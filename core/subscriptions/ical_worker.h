#pragma once
// The one thread that calls libical. Its built-in zones are loaded lazily into shared tables
// that are not safe from several threads, so every call goes through this thread, which loads
// them all before it takes the first job.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace remdex {

// Runs the job on the libical thread (started on first use, for the life of the process) and
// waits for its result; an exception thrown by the job is thrown here.
void run_on_ical_thread(std::function<void()> job);

template <class Job>
auto on_ical_thread(Job&& job) -> std::invoke_result_t<Job&> {
    using Result = std::invoke_result_t<Job&>;
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    run_on_ical_thread([&job, promise] {
        try {
            if constexpr (std::is_void_v<Result>) {
                job();
                promise->set_value();
            } else {
                promise->set_value(job());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

}  // namespace remdex
