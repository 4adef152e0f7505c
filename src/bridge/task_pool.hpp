// Worker threads for the asynchronous commands. Submitting never blocks the caller: an idle
// worker takes the task, or a new worker is started, so a long installation never holds up a
// later command.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tess {

class TaskPool {
public:
    TaskPool() = default;
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool();

    void submit(std::function<void()> task);
    // Waits until every submitted task has finished.
    void wait_idle();

private:
    void worker_loop();

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable all_done_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    std::size_t unfinished_ = 0;
    bool stopping_ = false;
};

}  // namespace tess
