#include "common/files.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace lw {

fs::path path_from_utf8(std::string_view text) {
  std::u8string u8(text.begin(), text.end());
  return fs::path(u8);
}

std::string path_to_utf8(const fs::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

namespace {
std::string random_suffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  unsigned v = rd() ^ (counter.fetch_add(1) * 2654435761u) ^
               static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}
}  // namespace

void write_file_atomic(const fs::path& target, std::string_view bytes) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  fs::path tmp = dir / path_from_utf8("." + path_to_utf8(target.filename()) + "." + random_suffix() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Không thể ghi tệp: " + path_to_utf8(target));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("Không thể ghi tệp: " + path_to_utf8(target));
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ec2;
    fs::remove(tmp, ec2);
    throw std::runtime_error("Không thể ghi tệp: " + path_to_utf8(target) + " (" + ec.message() + ")");
  }
}

void write_file_atomic_stream(const fs::path& target, const std::function<void(std::ostream&)>& writer) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  fs::path tmp = dir / path_from_utf8("." + path_to_utf8(target.filename()) + "." + random_suffix() + ".tmp");
  auto drop_tmp = [&tmp] {
    std::error_code ec;
    fs::remove(tmp, ec);
  };
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Không thể ghi tệp: " + path_to_utf8(target));
    try {
      writer(out);
    } catch (...) {
      out.close();
      drop_tmp();
      throw;
    }
    out.flush();
    if (!out) {
      out.close();
      drop_tmp();
      throw std::runtime_error("Không thể ghi tệp: " + path_to_utf8(target));
    }
    out.close();
    if (!out) {
      drop_tmp();
      throw std::runtime_error("Không thể ghi tệp: " + path_to_utf8(target));
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    drop_tmp();
    throw std::runtime_error("Không thể ghi tệp: " + path_to_utf8(target) + " (" + ec.message() + ")");
  }
}

fs::path unique_path(const fs::path& desired) {
  std::error_code ec;
  if (!fs::exists(desired, ec)) return desired;
  const fs::path dir = desired.parent_path();
  const std::string stem = path_to_utf8(desired.stem());
  const std::string ext = path_to_utf8(desired.extension());
  for (int n = 2;; ++n) {
    fs::path candidate = dir / path_from_utf8(stem + "_" + std::to_string(n) + ext);
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

std::string read_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Không thể đọc tệp: " + path_to_utf8(path));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Không thể đọc tệp: " + path_to_utf8(path));
  return data;
}

std::string_view text_line_end() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += "\"\"";
    else out.push_back(c);
  }
  out += '"';
  return out;
}

std::string csv_record(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
  return out;
}

std::string csv_safe_text(std::string_view text) {
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
    return "'" + std::string(text);
  return std::string(text);
}

}  // namespace lw
