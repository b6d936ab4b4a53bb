#pragma once
// Threads for the commands that may block (network, dialogs, OCR, installation),
// so that the window's main thread stays free.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace remdex {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads = 4);
    // Finishes the queued jobs, then joins.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace remdex
