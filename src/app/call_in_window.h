#pragma once
// Running work on the window's thread for another thread.
//
// call_in_window(target, work): called on another thread, hands `work` to the
// thread that owns `target` and blocks until it has run there, then returns
// its value; a failure thrown by `work` is thrown again on the calling thread.
// Called on the owning thread, runs `work` at once.
//
// The work travels as a queued call to `target`, so the owning thread runs it
// from whatever event loop is turning, also the nested loop of an open modal
// dialog or message box; pieces of work run one at a time in the order they
// were handed over. There is no time-out.
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace lw {

template <class Work>
auto call_in_window(QObject* target, Work&& work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (!target) throw std::runtime_error("the window is gone");
  if (QThread::currentThread() == target->thread()) return work();

  // The promise lives with the queued call: if the call is dropped unrun
  // (the window went away), the future reports a broken promise instead of
  // waiting for ever.
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> answer = promise->get_future();
  auto* work_ptr = &work;
  bool queued = QMetaObject::invokeMethod(
      target,
      [promise, work_ptr]() {
        try {
          if constexpr (std::is_void_v<Result>) {
            (*work_ptr)();
            promise->set_value();
          } else {
            promise->set_value((*work_ptr)());
          }
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      },
      Qt::QueuedConnection);
  if (!queued) throw std::runtime_error("the window cannot take work");
  return answer.get();
}

}  // namespace lw
