#pragma once
// The GTK main thread owns every widget, the web view and our D-Bus objects. Work that
// starts elsewhere (workers, background threads) is forwarded here.

#include <functional>
#include <memory>
#include <utility>

namespace remdex::gtk {

// Call once from the thread that runs the GTK main loop, before any other thread starts.
void remember_main_thread();
bool on_main_thread();

// Queues the work on the main loop; returns at once, from any thread.
void post_to_main(std::function<void()> work);

// Runs the work now when already on the main thread, otherwise queues it.
void run_or_post(std::function<void()> work);

// Runs the work on the main thread and waits for it to finish.
void run_on_main_and_wait(std::function<void()> work);

// A shared object for main-thread resources (WebKit, JSC, GTK) whose copies travel to other
// threads: wherever the last reference drops, the object is destroyed on the main thread.
template <typename T, typename... Args>
std::shared_ptr<T> make_shared_on_main(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    return std::shared_ptr<T>(owned.release(), [](T* object) {
        std::unique_ptr<T> doomed(object);
        if (on_main_thread()) return;
        post_to_main([doomed = std::shared_ptr<T>(std::move(doomed))]() mutable { doomed.reset(); });
    });
}

}  // namespace remdex::gtk
