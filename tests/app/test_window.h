#pragma once
// Helpers for tests of the main window: a window with a fake desktop, and
// running work on a worker thread while the test's thread keeps serving
// events (as the window's event loop would).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

#include "app/fake_desktop.h"
#include "app/main_window.h"

namespace lw::test {

struct TestWindow {
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::unique_ptr<Loamwright> window = std::make_unique<Loamwright>(desktop);
  Loamwright* operator->() { return window.get(); }
  Loamwright& operator*() { return *window; }
};

// Serves events until `done()` holds or the time runs out; true when done.
inline bool serve_until(const std::function<bool()>& done, int timeout_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs `work` on a new thread and serves events until it has finished.
inline bool run_on_worker(const std::function<void()>& work, int timeout_ms = 10000) {
  std::atomic<bool> finished{false};
  std::thread t([&] {
    work();
    finished = true;
  });
  const bool ok = serve_until([&] { return finished.load(); }, timeout_ms);
  if (ok) {
    t.join();
  } else {
    t.detach();  // a hung worker: fail the test rather than hang the run
  }
  return ok;
}

}  // namespace lw::test
