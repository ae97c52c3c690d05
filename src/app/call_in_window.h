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

// Under ThreadSanitizer: Qt's event queue (not built with it) orders every
// posted call before its running on the receiving thread; tell it so.
#if defined(__SANITIZE_THREAD__)
#define LW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LW_THREAD_SANITIZER 1
#endif
#endif
#if defined(LW_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace lw {

namespace detail {
// The handing over of a queued call to `thread`'s event queue, and its taking
// up there: what the poster did before is seen by the call.
inline void queue_handoff_release([[maybe_unused]] QThread* thread) {
#if defined(LW_THREAD_SANITIZER)
  __tsan_release(thread);
#endif
}
inline void queue_handoff_acquire() {
#if defined(LW_THREAD_SANITIZER)
  __tsan_acquire(QThread::currentThread());
#endif
}
// The call object is freed by whichever thread drops Qt's last reference to
// it (its own reference count): what the call did before is seen there.
inline void call_done_release([[maybe_unused]] const void* call) {
#if defined(LW_THREAD_SANITIZER)
  __tsan_release(const_cast<void*>(call));
#endif
}
inline void call_freed_acquire([[maybe_unused]] const void* call) {
#if defined(LW_THREAD_SANITIZER)
  __tsan_acquire(const_cast<void*>(call));
#endif
}
}  // namespace detail

template <class Work>
auto call_in_window(QObject* target, Work&& work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (!target) throw std::runtime_error("the window is gone");
  if (QThread::currentThread() == target->thread()) return work();

  // The promise lives with the queued call: if the call is dropped unrun
  // (the window went away), the future reports a broken promise instead of
  // waiting for ever.
  using WorkFn = std::remove_reference_t<Work>;
  struct Call {
    std::shared_ptr<std::promise<Result>> promise;
    WorkFn* work;
    QThread* thread;
    Call(std::shared_ptr<std::promise<Result>> p, WorkFn* w, QThread* t) : promise(std::move(p)), work(w), thread(t) {}
    // The last move puts the call where the queue keeps it.
    Call(Call&& other) noexcept : promise(std::move(other.promise)), work(other.work), thread(other.thread) {
      detail::queue_handoff_release(thread);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Call& operator=(Call&&) = delete;
    ~Call() { detail::call_freed_acquire(this); }
    void operator()() {
      detail::queue_handoff_acquire();
      try {
        if constexpr (std::is_void_v<Result>) {
          (*work)();
          promise->set_value();
        } else {
          promise->set_value((*work)());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
      detail::call_done_release(this);
    }
  };
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> answer = promise->get_future();
  bool queued = QMetaObject::invokeMethod(target, Call(promise, &work, target->thread()), Qt::QueuedConnection);
  if (!queued) throw std::runtime_error("the window cannot take work");
  return answer.get();
}

}  // namespace lw
