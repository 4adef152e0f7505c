/*
 * Runs submitted tasks on a set of threads that only grows, and is joined at destruction. submit
 * and the workers share the queue, the idle count and the unfinished count under one mutex. The
 * unfinished count rises on submit and falls only after a task has run, and wait_idle blocks until
 * it reaches zero.
 */
#include "bridge/task_pool.hpp"

namespace tess {

// A worker leaves only when the queue is empty, so tasks still queued run before the threads are
// joined.
TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void TaskPool::submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    ++unfinished_;
    // A waiting worker counts as idle until it wakes and takes a task. Take one idle worker and
    // two quick submits: the first sees 1 >= 1 and wakes it, and the second sees 1 < 2 and starts
    // a new thread. A queued task never waits for a busy worker.
    if (idle_ >= queue_.size()) {
        work_ready_.notify_one();
    } else {
        workers_.emplace_back([this] { worker_loop(); });
    }
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [this] { return unfinished_ == 0; });
}

void TaskPool::worker_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        // The wait also returns on a non-empty queue, so this exit is taken only once stopping is
        // set and nothing is left to run.
        if (queue_.empty()) return;  // stopping
        auto task = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released while the task runs, so submit, wait_idle and the other workers are
        // not held up by it.
        lock.unlock();
        task();
        lock.lock();
        // Counted down only after the task and its reply have returned, so wait_idle also covers
        // the replies.
        if (--unfinished_ == 0) all_done_.notify_all();
    }
}

}  // namespace tess
