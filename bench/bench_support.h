#pragma once
// Small helpers shared by the benchmark binaries: the check that a
// benchmark's work produced what it should before its figure is reported,
// the process's peak resident memory, and the lookup of the project's
// shared sample data.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lw::bench {

// Stops the whole binary with exit status 1 when `ok` is false: a benchmark
// whose work came out empty or wrong must not report a time. Call it after
// the timed loop, on what the last iteration produced. `name` names the
// benchmark in the message.
inline void require(const char* name, bool ok, const std::string& what) {
  if (ok) return;
  std::fflush(stdout);
  std::fprintf(stderr, "BENCHMARK FAILED: %s: %s\n", name, what.c_str());
  std::exit(1);
}

inline double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

// The path of `rel` under the project's shared sample data: LW_SHARED_DATA
// when it is set, else the first of <dir>/shared/data/<rel> found walking up
// from the repository root (`repo_root`, fixed when the binary is built) and
// from the folder of the binary. Exits with status 2 and a message naming
// the file and every place looked at when it is nowhere.
inline std::filesystem::path shared_data_file(const std::string& rel, const std::string& repo_root) {
  namespace fs = std::filesystem;
  std::vector<fs::path> tried;
  auto found = [&](const fs::path& data_dir) {
    tried.push_back(data_dir / rel);
    std::error_code ec;
    return fs::is_regular_file(tried.back(), ec);
  };
  if (const char* env = std::getenv("LW_SHARED_DATA"); env && *env) {
    if (found(env)) return tried.back();
  } else {
    std::vector<fs::path> starts{fs::path(repo_root)};
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) starts.push_back(exe.parent_path());
    for (fs::path dir : starts) {
      for (int up = 0; up < 6 && !dir.empty(); ++up, dir = dir.parent_path()) {
        if (found(dir / "shared" / "data")) return tried.back();
        if (dir == dir.parent_path()) break;
      }
    }
  }
  std::fflush(stdout);
  std::fprintf(stderr,
               "BENCHMARK DATA MISSING: the sample file %s is not there. Looked for:\n", rel.c_str());
  for (const fs::path& p : tried) std::fprintf(stderr, "    %s\n", p.string().c_str());
  std::fprintf(stderr,
               "Put the project's shared/ folder (with data/%s) beside the checkout, "
               "or set LW_SHARED_DATA to its data folder.\n",
               rel.c_str());
  std::exit(2);
}

}  // namespace lw::bench
