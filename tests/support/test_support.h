#pragma once
// Shared test helpers: fixture paths and scratch folders.
#include <filesystem>
#include <functional>
#include <string>

namespace lw::test {

namespace fs = std::filesystem;

// tests/data/<rel>
fs::path data_path(const std::string& rel);
// ../shared/data/<rel> (real public sample files)
fs::path shared_data_path(const std::string& rel);

// A fresh folder, removed when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& rel) const { return path_ / fs::path(std::u8string(rel.begin(), rel.end())); }

 private:
  fs::path path_;
};

// Runs body(0) ... body(threads - 1) on their own threads, released together
// so that they overlap as much as they can; returns when all have ended.
void run_at_once(int threads, const std::function<void(int)>& body);

std::string read_text(const fs::path& p);
void write_text(const fs::path& p, const std::string& bytes);

}  // namespace lw::test
