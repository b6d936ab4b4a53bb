#pragma once
// The GTK main thread owns every widget, the web view and our D-Bus objects. Work that
// starts elsewhere (workers, background threads) is forwarded here.

#include <functional>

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

}  // namespace remdex::gtk
