#pragma once
// Runs independent tasks on a few threads of the calling operation's own:
// task(t, w) for every t in [0, tasks), w the worker (0 .. workers - 1) that
// runs it, so that each worker can keep its own working storage. The caller's
// thread is worker 0. A task's failure is rethrown on the caller's thread
// once all have ended (the failure of the lowest-numbered task).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace lw {

// Workers for `tasks` tasks: one per core, no more than tasks.
inline std::size_t worker_count(std::size_t tasks) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(tasks, cores));
}

template <class Task>
void run_tasks(std::size_t tasks, std::size_t workers, Task&& task) {
  if (tasks == 0) return;
  workers = std::max<std::size_t>(1, std::min(workers, tasks));
  std::vector<std::exception_ptr> failures(tasks);
  std::atomic<std::size_t> next{0};
  auto work = [&](std::size_t w) {
    for (std::size_t t = next++; t < tasks; t = next++) {
      try {
        task(t, w);
      } catch (...) {
        failures[t] = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work, w);
    work(0);
  }
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
}

}  // namespace lw
