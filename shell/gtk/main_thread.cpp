/*
 * Hands closures from other threads to the GLib main loop, which runs them on the thread recorded
 * by `remember_main_thread`.
 */
#include "shell/gtk/main_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <glib.h>

namespace remdex::gtk {
namespace {

std::thread::id main_thread_id;

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes, whether the work ran or not, so the closure is freed once.
void destroy_work(gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); }

}  // namespace

void remember_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    // Default priority: ahead of redraws, in the order the work was posted.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, owned.release(), destroy_work);
}

// On the main thread the work overtakes whatever is still queued.
void run_or_post(std::function<void()> work) {
    if (on_main_thread())
        work();
    else
        post_to_main(std::move(work));
}

// From another thread this needs a running main loop, or the wait never ends.
void run_on_main_and_wait(std::function<void()> work) {
    if (on_main_thread()) {
        work();
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
    };
    // Shared, as the main thread may still be unlocking the mutex when the waiter returns.
    auto done = std::make_shared<Done>();
    post_to_main([done, work = std::move(work)] {
        work();
        std::lock_guard lock(done->mutex);
        done->finished = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->finished; });
}

}  // namespace remdex::gtk
