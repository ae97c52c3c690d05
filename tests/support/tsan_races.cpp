// Races ThreadSanitizer must still report with tests/tsan.supp: it silences
// frames of libraries built without it, never a race on our memory.
// Run as `tsan_races <case>`; each case races on purpose, and its ctest entry
// passes only when the race is reported.
//   qt_copies_ours: a thread of ours writes a buffer while Qt copies it.
//   ours_on_qt_thread: our code on a thread Qt started races with ours.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QThread>

namespace {

std::atomic<bool> written{false};

// No ordering between the write and what follows it on the other thread:
// the flag is relaxed, which ThreadSanitizer rightly does not count.
void wait_for_write() {
  while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
}

int qt_copies_ours() {
  std::vector<char> buffer(64, ' ');
  char* const text = buffer.data();
  std::thread writer([text] {
    for (int i = 0; i < 64; ++i) text[i] = 'x';
    written.store(true, std::memory_order_relaxed);
  });
  wait_for_write();
  const QByteArray copy(text, 64);
  writer.join();
  return copy.size() == 64 ? 0 : 1;
}

void count_up(int& counter) {
  counter += 1;
  written.store(true, std::memory_order_relaxed);
}

int ours_on_qt_thread() {
  int* counter = new int(0);
  QThread* thread = QThread::create([counter] { count_up(*counter); });
  thread->start();
  wait_for_write();
  *counter += 1;
  thread->wait();
  delete thread;
  const int seen = *counter;
  delete counter;
  return seen == 2 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "";
  if (which == "qt_copies_ours") return qt_copies_ours();
  if (which == "ours_on_qt_thread") return ours_on_qt_thread();
  std::fprintf(stderr, "usage: tsan_races qt_copies_ours|ours_on_qt_thread\n");
  return 2;
}
