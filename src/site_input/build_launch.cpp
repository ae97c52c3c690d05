/*
 * Turns a confirmed choice of boundaries into a started build. The selection is reduced to valid
 * rows, elevation points are read where the mode needs them, a new folder is made beside the KML
 * file, and everything is packed into one request. Windows, dialogs, logging and the build itself
 * are reached only through the ports passed in, and the result is reported as an outcome value.
 * The folder comes last before the request, so a cancelled or refused elevation file leaves none
 * behind.
 */
#include "site_input/build_launch.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "common/failure_text.h"
#include "common/files.h"
#include "common/text_excerpt.h"
#include "common/local_time.h"
#include "common/name_fit.h"
#include "common/unicode.h"
#include "drawing/names.h"
#include "site_input/elevation_raster.h"
#include "site_input/elevation_text.h"

namespace lw {

namespace {

std::string base_name(const std::string& path) { return path_to_utf8(path_from_utf8(path).filename()); }

// Scans the input and not the output, so inserted text is never searched again. `what` must not be
// empty, because the scan advances by its length.
std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(what, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos).append(with);
    pos = hit + what.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// The characters that cannot stand in a folder name or, as the project name
// is also the first suggestion of the version prefix, in a drawing's names
// (control characters included): each becomes "_".
std::string clean_project_name(const std::string& raw) {
  // Works on code points, so a refused character of several bytes becomes one "_" and not one per
  // byte.
  std::u32string out;
  for (char32_t c : utf8_to_u32(raw)) out.push_back(clean_name_keeps(c) ? c : U'_');
  return u32_to_utf8(out);
}

}  // namespace

// Every mode but this exact string asks for elevation, an unknown or empty one included.
bool mode_needs_elevation(const std::string& mode) { return mode != "generate_straight_rows"; }

std::string make_timemask(std::time_t t) { return format_local_time(t, "%Y-%m-%d-%H%M%S"); }

// Drops ".kml" wherever it occurs in the file name and only in lower case: "a.kml.kml" gives "a",
// while "A.KML" stays whole.
std::string kml_name_key(const std::string& kml_path) { return replace_all(base_name(kml_path), ".kml", ""); }

std::string make_namemask(const std::string& kml_path, const std::vector<std::string>& list_names,
                          const std::string& timemask) {
  if (list_names.empty()) throw std::invalid_argument("no selected name");
  const std::string key = kml_name_key(kml_path);
  std::string full_batch_name;
  for (size_t i = 0; i < list_names.size(); ++i) full_batch_name += (i ? "-" : "") + list_names[i];
  std::string raw;
  // The limit counts code points, separators included. Three names of 20 make 20 * 3 + 2 = 62,
  // over 50, so the result is the key, the first name and "_and_2_others". A single name is never
  // shortened by this test.
  if (list_names.size() == 1 || code_point_count(full_batch_name) <= 50)
    raw = key + "_" + full_batch_name;
  else
    raw = key + "_" + list_names.front() + "_and_" + std::to_string(list_names.size() - 1) + "_others";
  // The time part is passed as a separate suffix, outside the cleaning of the rest.
  return fit_file_name("", clean_project_name(raw), "_" + timemask);
}

// Returns the last extension with its dot, in ASCII lower case: "dem.v2.TIF" gives ".tif". Leading
// dots do not start an extension, so ".txt" and "..." both give an empty string.
std::string elevation_extension(const std::string& path) {
  std::string name = base_name(path);
  const size_t lead = name.find_first_not_of('.');
  if (lead == std::string::npos) return "";
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < lead) return "";
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return ext;
}

ProjectFolder make_project_folder(const std::string& kml_path, const std::string& namemask) {
  const fs::path parent = path_from_utf8(kml_path).parent_path();
  const fs::path first = parent / path_from_utf8(namemask);
  std::error_code ec;
  // A link standing there is refused, never followed: it would send every
  // output of the build out of the site's folder.
  if (fs::is_symlink(fs::symlink_status(first, ec)))
    throw std::runtime_error("thư mục dự án \"" + text_excerpt(namemask) +
                             "\" bên cạnh tệp KML là một liên kết (symbolic link) nên không ghi kết quả vào đó: " +
                             text_excerpt(path_to_utf8(first)) + ". Hãy xóa hoặc đổi tên liên kết này rồi dựng lại");
  // An error here is not reported at once; if the parent is still absent, creating the folder
  // below fails and throws.
  if (!parent.empty() && !fs::is_directory(parent, ec)) fs::create_directories(parent, ec);
  // A name already taken (another build's folder of the same second, or
  // anything else) is left alone: the build gets the first free name. The
  // folder is made by this call itself, so it holds nothing of anyone else.
  for (int n = 1; n <= 10000; ++n) {
    const std::string name = n == 1 ? namemask : fit_file_name("", namemask, "_" + std::to_string(n));
    const fs::path folder = parent / path_from_utf8(name);
    ec.clear();
    // Only true means that this call made the folder. A directory already there gives false
    // without an error, and another kind of file gives file_exists; both move on to the next
    // suffix, "_2" after the plain name. Other errors would not go away with a new name, so they
    // throw.
    if (fs::create_directory(folder, ec)) return {path_to_utf8(folder), name, true};
    if (ec && ec != std::errc::file_exists)
      throw std::runtime_error("không tạo được thư mục " + text_excerpt(path_to_utf8(folder)) + " (" + ec.message() +
                               ")");
  }
  throw std::runtime_error("không còn tên trống cho thư mục dự án " + text_excerpt(path_to_utf8(first)));
}

LaunchOutcome confirm_build(const LaunchChoice& choice, const LaunchPorts& ports) {
  // Sorted, without duplicates and within range: rows 3, 1, 3, 9 of five features become 1, 3. The
  // lowest row left is then the main one, whatever the order of selection.
  std::vector<int> rows = choice.selected_rows;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const int n_features = static_cast<int>(choice.features.size());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return r < 0 || r >= n_features; }),
             rows.end());
  // Returns before the window is closed, so the user can still choose.
  if (rows.empty()) {
    ports.write_log("Vui lòng chọn 1 ranh giới tuyến gốc");
    return LaunchOutcome::NoSelection;
  }

  const int idx = rows.front();
  const std::string selected_name = choice.features[idx].name;
  std::vector<std::string> list_names;
  for (int r : rows) list_names.push_back(choice.features[r].name);
  std::string full_batch_name;
  for (size_t i = 0; i < list_names.size(); ++i) full_batch_name += (i ? "-" : "") + list_names[i];
  ports.write_log("Đã chọn : CHỌN RANH GIỚI / TUYẾN GỐC : " + full_batch_name + " , KIỂU DỰNG 3D :" + choice.mode +
                  " ");
  ports.close_window();

  // From here on the window is gone: every failure is logged and shown.
  auto refuse = [&](const std::string& text) {
    ports.write_log("LỖI: " + text);
    ports.show_error("Lỗi", text);
  };

  ElevationPoints elevation;
  std::string elevation_type;
  if (mode_needs_elevation(choice.mode)) {
    const std::string gps_file_path = ports.choose_elevation_file();
    // An empty path means the dialog was dismissed, which ends the launch without an error
    // message.
    if (gps_file_path.empty()) return LaunchOutcome::Cancelled;
    elevation_type = elevation_extension(gps_file_path);
    const std::string name = text_excerpt(base_name(gps_file_path));  // shown in messages only
    if (elevation_type == ".txt") {
      elevation = read_elevation_text(gps_file_path, ports.write_log);
    } else if (elevation_type == ".tif" || elevation_type == ".tiff") {
      elevation = sample_elevation_raster(gps_file_path, choice.features, ports.write_log);
    } else {
      refuse("File cao độ phải có đuôi .txt hoặc .tif: " + name + ". Chưa dựng 3D.");
      return LaunchOutcome::NoElevation;
    }
    // Tested before the empty case, so that a failed read shows its own reason.
    if (elevation.failed) {
      refuse("Không đọc được dữ liệu cao độ từ " + name + ": " + elevation.error + ". Chưa dựng 3D.");
      return LaunchOutcome::NoElevation;
    }
    if (elevation.alts.empty()) {
      refuse("Không có điểm cao độ nào trong " + name + ". Chưa dựng 3D.");
      return LaunchOutcome::NoElevation;
    }
    ports.write_log("Đã nạp dữ liệu cao độ: " + name);
  }

  try {
    const ProjectFolder folder =
        make_project_folder(choice.kml_path, make_namemask(choice.kml_path, list_names, choice.timemask));
    // The project name is the folder's own name, a free one when the first
    // was taken.
    const std::string& namemask = folder.name;
    ports.write_log("Tạo thư mục dự án: " + namemask);

    BuildRequest params;
    params.idx = idx;
    params.mode = choice.mode;
    params.kml_path = choice.kml_path;
    params.output_folder = folder.path;
    params.output_folder_made = folder.created;
    // The points are moved, not copied, as nothing reads them afterwards. In a mode without
    // elevation they and the type are empty.
    params.lons = std::move(elevation.lons);
    params.lats = std::move(elevation.lats);
    params.alts = std::move(elevation.alts);
    params.features = choice.features;
    params.namemask = namemask;
    params.timemask = choice.timemask;
    params.selected_name = selected_name;
    params.elevation_type = elevation_type;
    // Holds all the valid rows, including the main one also given as `idx`.
    params.selected_indices = rows;
    ports.start_build(std::move(params));
  } catch (const std::exception& e) {
    refuse("Không bắt đầu dựng được: " + failure_text(e));
    return LaunchOutcome::Failed;
  }
  return LaunchOutcome::Started;
}

}  // namespace lw
