// Whole runs in every build mode over plots whose names are 300 Vietnamese
// letters: every file and every layer that a run with short names writes is
// written too, under shortened names. Set LW_LONG_NAMES_OUT to keep the
// outputs (tests/checks/long_names_check.py reads the drawings back).
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/name_fit.h"
#include "common/unicode.h"
#include "pipeline/worker.h"
#include "site_input/build_launch.h"
#include "site_input/elevation_raster.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

const std::string kTime = "2025-03-05-140709";
const std::vector<std::string> kModes = {"contour", "auto_route", "3dRoad", "line", "generate_straight_rows"};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// Two plots on a real hill and a line across them. The long names differ
// only in their last character, far past any cut.
std::vector<KmlFeature> site(const std::string& letters) {
  return {
      test::polygon_feature(letters + "1", {{-78.2955, -9.6280}, {-78.2941, -9.6280}, {-78.2941, -9.6250}, {-78.2954, -9.6250}}),
      test::polygon_feature(letters + "2", {{-78.2954, -9.6250}, {-78.2941, -9.6250}, {-78.2941, -9.6219}, {-78.2953, -9.6219}}),
      test::line_feature(letters + "T", {{-78.2952, -9.6275}, {-78.2946, -9.6250}, {-78.2944, -9.6228}}),
  };
}

struct RunOutput {
  // Files, the layers of each drawing, the lines and placemarks of each text.
  std::vector<std::string> names;
  std::size_t errors = 0;
  std::string last;
  fs::path folder;  // the project folder
};

// The layer names of a DXF file's LAYER table.
std::vector<std::string> dxf_layers(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::string code, value;
  bool in_layer = false;
  while (std::getline(in, code) && std::getline(in, value)) {
    while (!value.empty() && value.back() == '\r') value.pop_back();
    const int c = std::stoi(code);
    if (c == 0) in_layer = value == "LAYER";
    if (in_layer && c == 2) {
      out.push_back(value);
      in_layer = false;
    }
  }
  return out;
}

RunOutput run_mode(const std::string& mode, const std::string& letters, const ElevationPoints& ground,
                   const fs::path& root, const std::string& kml_file = "site.kml") {
  fs::create_directories(root);
  const std::string kml = path_to_utf8(root / path_from_utf8(kml_file));
  write_file_atomic(path_from_utf8(kml),
                    "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document/></kml>");
  const std::vector<KmlFeature> features = site(letters);
  const bool on_line = mode == "3dRoad" || mode == "line";
  const std::vector<int> selected = on_line ? std::vector<int>{2} : std::vector<int>{0, 1};
  // The project name as Step 2 makes it from the first selected plot, and
  // its folder beside the KML file.
  const ProjectFolder folder = make_project_folder(kml, make_namemask(kml, {features[selected[0]].name}, kTime));
  const std::string& namemask = folder.name;

  auto req = test::make_request(mode, features, folder.path);
  req.kml_path = kml;
  req.namemask = namemask;
  req.timemask = kTime;
  req.idx = selected[0];
  req.selected_name = features[selected[0]].name;
  req.selected_indices = selected;
  test::ScriptedWindow w;
  w.text_answers = {"32717", "V1"};
  if (mode != "generate_straight_rows") {
    req.lons = ground.lons;
    req.lats = ground.lats;
    req.alts = ground.alts;
  }
  if (mode == "contour") {
    w.text_answers.push_back("5");
    w.yes_no_answers = {false, true, true};  // no mesh; terrace lines; adaptive terraces
    w.contour_answers = {ContourParams{5.0, 0.7}};
    w.terrace_answers = {TerraceParams{}};
  } else if (mode == "auto_route") {
    w.text_answers.push_back("5");
    w.yes_no_answers = {false};
    w.route_point_answers = {{}, {}};
  } else if (mode == "3dRoad") {
    w.road_answers = {RoadParams{}};
  } else if (mode == "line") {
    w.chart_renderer = [](const ProfileChart&) { return std::string("chart"); };
  } else {
    w.planting_answers = {PlantingRowParams{}};
  }
  worker_build_3d(w, req);

  RunOutput out;
  out.folder = path_from_utf8(folder.path);
  const auto msgs = w.log_queue.take_all();
  for (const auto& m : msgs) out.errors += m.kind == "error";
  out.last = msgs.empty() ? "" : msgs.back().kind + "|" + msgs.back().text;
  for (const auto& e : fs::recursive_directory_iterator(folder.path)) {
    const std::string rel = path_to_utf8(fs::relative(e.path(), folder.path));
    EXPECT_LE(path_to_utf8(e.path().filename()).size(), kMaxFileNameBytes) << rel;
    out.names.push_back(rel);
    // Reports and tables as long, KML files with as many placemarks.
    const std::string ext = path_to_utf8(e.path().extension());
    if (ext == ".txt" || ext == ".csv" || ext == ".kml") {
      const std::string text = test::read_text(e.path());
      std::size_t lines = 0, placemarks = 0;
      for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) ++lines;
      for (std::size_t at = text.find("<Placemark"); at != std::string::npos; at = text.find("<Placemark", at + 1))
        ++placemarks;
      out.names.push_back(rel + " | " + std::to_string(lines) + " lines, " + std::to_string(placemarks) + " placemarks");
    }
    if (e.path().extension() == ".dxf")
      for (const std::string& layer : dxf_layers(e.path())) {
        EXPECT_LE(code_point_count(layer), 255u) << layer;
        out.names.push_back(rel + " | " + layer);
      }
  }
  return out;
}

// Every name with its plot or project name replaced by "N": a shortened
// name is its readable start and a hash code, "_" + eight hexadecimal
// digits; the project name of the short run ends in the time stamp (twice
// in the batch report's name).
std::vector<std::string> normalised(std::vector<std::string> names) {
  const std::regex cut("(?:ệ|E){3}.*_[0-9A-F]{8}(?![0-9A-Za-z])(?:_" + kTime + ")*");
  const std::regex whole("(?:ệ|E){3}[0-9A-Za-z]*(?:_" + kTime + ")*");
  for (std::string& n : names) {
    std::string parts;
    // Each " | " part on its own: the file, then its layer.
    std::size_t from = 0;
    for (;;) {
      const std::size_t bar = n.find(" | ", from);
      std::string part = n.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
      part = std::regex_search(part, cut) ? std::regex_replace(part, cut, "N") : std::regex_replace(part, whole, "N");
      parts += part;
      if (bar == std::string::npos) break;
      parts += " | ";
      from = bar + 3;
    }
    n = parts;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Names that begin with `start` and hold no further " | " part.
std::size_t count_starting(const std::vector<std::string>& names, const std::string& start) {
  return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& n) {
    return n.starts_with(start) && n.find(" | ", start.size()) == std::string::npos;
  }));
}

TEST(LongNamesRun, EveryModeWritesEveryFileAndLayerUnderShortenedNames) {
  const char* keep = std::getenv("LW_LONG_NAMES_OUT");
  test::TempDir tmp;
  const fs::path out = keep ? path_from_utf8(keep) : tmp.path();
  const std::string long_letters = repeat("ệ", 300), short_letters = repeat("ệ", 3);
  const ElevationPoints ground = sample_elevation_raster(
      path_to_utf8(test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif")), site(short_letters),
      [](const std::string&) {});
  ASSERT_FALSE(ground.failed) << ground.error;
  for (const std::string& mode : kModes) {
    SCOPED_TRACE(mode);
    const RunOutput brief = run_mode(mode, short_letters, ground, out / path_from_utf8(mode + "_short"));
    const RunOutput longer = run_mode(mode, long_letters, ground, out / path_from_utf8(mode + "_long"));
    EXPECT_EQ(brief.last, "done|--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
    EXPECT_EQ(longer.last, brief.last);
    EXPECT_EQ(longer.errors, brief.errors);
    const auto want = normalised(brief.names), got = normalised(longer.names);
    EXPECT_EQ(got, want);
    // The short run makes what the comparison is about.
    if (mode == "contour") {
      EXPECT_EQ(count_starting(want, "REPORT_ADAPTIVE_contour_N_"), 2u);
      EXPECT_EQ(count_starting(want, "REPORT_TERRACE_LINE_contour_N_"), 2u);
      EXPECT_EQ(count_starting(want, "HYBRID_ORIGINAL_PLUS_site_N.kml"), 1u);
      EXPECT_GE(count_starting(want, "3D_Result_contour_site_N__wb-"), 1u);
      const std::string d3 = want[std::find_if(want.begin(), want.end(),
                                               [](const std::string& n) { return n.starts_with("3D_Result"); }) -
                                  want.begin()];
      EXPECT_GE(count_starting(want, d3 + " | 3D-TERRACE_ADAPTIVE_N_"), 2u);
      EXPECT_GE(count_starting(want, d3 + " | 3D-SUB_PLOT_N_"), 2u);
      EXPECT_EQ(count_starting(want, d3 + " | 3D-TERRACE_LINE_N"), 2u);
      EXPECT_EQ(count_starting(want, d3 + " | 3D-BOUNDARY_N"), 2u);
    }
    if (mode == "generate_straight_rows") {
      EXPECT_EQ(count_starting(want, "BAO_CAO_PHAN_LUONG_N.txt"), 2u);
      EXPECT_EQ(count_starting(want, "csv/CHI_TIET_N.csv"), 2u);
      EXPECT_EQ(count_starting(want, "BAO_CAO_TONG_HOP_PHAN_LUONG_site_N.txt"), 1u);
      EXPECT_EQ(count_starting(want, "csv/TONG_HOP_PHAN_LUONG_site_N.csv"), 1u);
    }
    if (mode == "line") {
      EXPECT_EQ(count_starting(want, "_PROFILE_site_N.png"), 1u);
    }
  }
}

// The site file's own name stands in the reports' headers and the area
// table: a line break, a line separator or a comma and formula in it forge
// no line and no cell, and the project folder's name holds none of them nor
// a direction override. (tests/checks/long_names_check.py parses the tables
// with Python's csv module.)
TEST(LongNamesRun, SiteFileNameForgesNoLineOrCell) {
  const char* keep = std::getenv("LW_LONG_NAMES_OUT");
  test::TempDir tmp;
  const fs::path out = keep ? path_from_utf8(keep) : tmp.path();
  const std::string letters = repeat("ệ", 3);
  const ElevationPoints ground = sample_elevation_raster(
      path_to_utf8(test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif")), site(letters),
      [](const std::string&) {});
  ASSERT_FALSE(ground.failed) << ground.error;
  const RunOutput run =
      run_mode("contour", letters, ground, out / "hostile_site", "Khu A,=1+1\nSTT giả\u2028\u202Exlsx.kml");
  EXPECT_EQ(run.last, "done|--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
  EXPECT_EQ(run.folder.filename(), path_from_utf8("Khu_A__1+1_STT_giả__xlsx_" + letters + "1_" + kTime));
  const std::string shown = "Khu A,=1+1 STT giả \u202Exlsx";
  std::size_t tables = 0, reports = 0;
  for (const auto& e : fs::recursive_directory_iterator(run.folder)) {
    const std::string name = path_to_utf8(e.path().filename());
    const std::string text = e.is_regular_file() ? test::read_text(e.path()) : "";
    if (name.starts_with("THONG_KE_SO_DO_")) {
      ++tables;
      // The line is one cell of one record, whole.
      EXPECT_NE(text.find("\n\"--- TÊN SƠ ĐỒ: " + shown + " ---\"\n--- PHIÊN BẢN: V1 ---\n"), std::string::npos)
          << text.substr(0, 200);
    } else if (name.starts_with("REPORT_")) {
      ++reports;
      EXPECT_NE(text.find("\nSƠ ĐỒ: " + shown + "\nKhu: "), std::string::npos) << text.substr(0, 200);
    }
  }
  EXPECT_EQ(tables, 1u);
  EXPECT_EQ(reports, 4u);  // a terrace and a terrace-line report per plot
}

}  // namespace
}  // namespace lw
