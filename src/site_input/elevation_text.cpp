#include "site_input/elevation_text.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "common/files.h"
#include "common/numbers.h"
#include "common/text_excerpt.h"
#include "common/unicode.h"

namespace lw {

namespace {

// Calls line(text, number) for every line of `text` after the first (the
// header), numbered from 2; a line ends in LF, CR or CR LF.
template <class Line>
void each_record_line(std::string_view text, Line&& line) {
  size_t start = 0, number = 1;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end && text[i] != '\n' && text[i] != '\r') continue;
    if (end && start == text.size()) break;
    if (number > 1) line(text.substr(start, i - start), number);
    ++number;
    if (!end && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string quoted(std::string_view field) { return "'" + text_excerpt(field) + "'"; }

// A finite number, and for a latitude or longitude one inside its range;
// anything else is a bad field that ends the reading.
double number_field(std::string_view field, size_t line_no, double limit = 0.0, const char* what = nullptr) {
  const std::string where = "dòng " + std::to_string(line_no) + ": ";
  const auto v = parse_strict_number(field);
  if (!v) throw std::runtime_error(where + "không đọc được số từ " + quoted(field));
  if (!std::isfinite(*v)) throw std::runtime_error(where + "số không hữu hạn " + quoted(field));
  if (what && std::fabs(*v) > limit)
    throw std::runtime_error(where + what + " ngoài khoảng ±" + std::to_string(static_cast<int>(limit)) + ": " +
                             quoted(field));
  return *v;
}

}  // namespace

namespace {

// Whether a line has at least 4 tab-separated fields.
bool is_record(std::string_view line) {
  int tabs = 0;
  for (char c : line)
    if (c == '\t' && ++tabs == 3) return true;
  return false;
}

// The records of the text after its header line; throws on the first bad one
// (the points before it stay in `out`). A file of more than `max_points`
// records is refused before any of them is read.
void read_records(std::string_view text, ElevationPoints& out, std::int64_t max_points) {
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  if (!is_valid_utf8(text)) throw std::runtime_error("file không phải văn bản UTF-8 hợp lệ");
  std::int64_t records = 0;
  each_record_line(text, [&](std::string_view line, size_t) { records += is_record(line); });
  if (records > max_points)
    throw std::runtime_error("file có " + std::to_string(records) + " điểm cao độ, tối đa " +
                             std::to_string(max_points) +
                             " điểm. Hãy rải điểm thưa hơn ở Bước 1, hoặc chia khu đất thành nhiều phần.");
  out.lons.reserve(static_cast<size_t>(records));
  out.lats.reserve(static_cast<size_t>(records));
  out.alts.reserve(static_cast<size_t>(records));
  each_record_line(text, [&](std::string_view line, size_t line_no) {
    const auto fields = split_tabs(line);
    if (fields.size() < 4) return;
    const double lat = number_field(fields[1], line_no, 90.0, "vĩ độ");
    const double lon = number_field(fields[2], line_no, 180.0, "kinh độ");
    const double alt = number_field(fields[3], line_no);
    out.lons.push_back(lon);
    out.lats.push_back(lat);
    out.alts.push_back(alt);
  });
}

ElevationPoints read_logged(const std::function<void(ElevationPoints&)>& read, const LogFn& write_log) {
  ElevationPoints out;
  try {
    read(out);
    write_log("Đã nạp " + std::to_string(out.alts.size()) + " điểm từ file TXT.");
  } catch (const std::exception& e) {
    out.failed = true;
    out.error = e.what();
    write_log("LỖI đọc file TXT: " + out.error);
  }
  return out;
}

}  // namespace

ElevationPoints read_elevation_text(const std::string& gps_file_path, const LogFn& write_log) {
  return read_logged(
      [&](ElevationPoints& out) {
        const std::string bytes = read_file_bytes(path_from_utf8(gps_file_path), kMaxInputFileBytes);
        read_records(bytes, out, kMaxElevationPoints);
      },
      write_log);
}

ElevationPoints read_elevation_text_bytes(std::string_view bytes, const LogFn& write_log, std::int64_t max_points) {
  return read_logged([&](ElevationPoints& out) { read_records(bytes, out, max_points); }, write_log);
}

}  // namespace lw
