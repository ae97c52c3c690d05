/*
 * Resolves fixture paths, makes scratch folders, reads and writes files byte for byte, and runs a
 * body on overlapping threads.
 */
#include "support/test_support.h"

#include <atomic>
#include <fstream>
#include <latch>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace lw::test {

fs::path data_path(const std::string& rel) { return fs::path(LW_TEST_DATA) / rel; }
fs::path shared_data_path(const std::string& rel) { return fs::path(LW_SHARED_DATA) / rel; }

TempDir::TempDir() {
  // The random number separates test processes, and the atomic counter separates folders made
  // within one process.
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = fs::temp_directory_path() /
          ("lwtest_" + std::to_string(rd()) + "_" + std::to_string(counter.fetch_add(1)));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void run_at_once(int threads, const std::function<void(int)>& body) {
  std::latch start(threads);
  // Declared after the latch, so the threads are joined before the latch is destroyed.
  std::vector<std::jthread> running;
  for (int i = 0; i < threads; ++i)
    running.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

}  // namespace lw::test
