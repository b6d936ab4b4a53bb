#include "core/subscriptions/ical_worker.h"

#include <libical/ical.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace remdex {
namespace {

thread_local bool on_this_thread = false;

class IcalThread {
public:
    IcalThread() : thread_([this] { serve(); }) {}
    // Lives as long as the process: libical's tables are never handed to another thread.
    ~IcalThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        thread_.join();
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

private:
    void serve() {
        on_this_thread = true;
        // A fault in a file must come back as an answer, never end the process.
        icalerror_set_errors_are_fatal(0);
        icalarray* zones = icaltimezone_get_builtin_timezones();
        for (size_t i = 0; zones && i < zones->num_elements; ++i)
            (void)icaltimezone_get_component(static_cast<icaltimezone*>(icalarray_element_at(zones, i)));
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

void run_on_ical_thread(std::function<void()> job) {
    if (on_this_thread) return job();  // a job that asks again must not wait for itself
    static IcalThread thread;
    thread.post(std::move(job));
}

}  // namespace remdex
