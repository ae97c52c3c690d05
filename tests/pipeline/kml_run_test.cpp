// Whole runs that end with the KML files, each with a site KML that gets the
// new folders merged in: "contour" runs over a real hill (GeoTIFF DEM,
// EPSG:32717), without and with adaptive terraces, and a
// "generate_straight_rows" run over two plots (EPSG:3405).
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/numbers.h"
#include "pipeline/worker.h"
#include "site_input/elevation_raster.h"
#include "site_input/kml_reader.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

// The site as the planner drew it: two plots on the hill, a well and a track.
const char* kHillSite = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
<Document>
<name>Đồi Mongón</name>
<Style id="s_outer"><LineStyle><color>ff00ffff</color></LineStyle></Style>
<Folder><name>Ranh lô</name>
<Placemark><name>Lô Đồi 1 &amp; "B"</name><description>đất dốc</description>
<Polygon><outerBoundaryIs><LinearRing><coordinates>
-78.3003,-9.6281,0 -78.2982,-9.6281,0 -78.2980,-9.6250,0 -78.2990,-9.6220,0 -78.3003,-9.6222,0 -78.3003,-9.6281,0
</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
<Placemark><name>Lô Đồi 3</name>
<Polygon><outerBoundaryIs><LinearRing><coordinates>
-78.2955,-9.6280 -78.2941,-9.6280 -78.2941,-9.6219 -78.2953,-9.6219 -78.2955,-9.6280
</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
</Folder>
<Placemark><name>Giếng</name><Point><coordinates>-78.2970,-9.6250,0</coordinates></Point></Placemark>
<Placemark><name>Đường mòn</name><LineString><coordinates>-78.3000,-9.6285 -78.2945,-9.6285</coordinates></LineString></Placemark>
</Document>
</kml>
)";

// Plays the whole user path: writes the site KML, reads it back for the features, samples the DEM
// at them, then hands both to worker_build_3d with scripted answers. Returns every message the run
// queued, so the caller can check the order. The output stays in dir/DuAn, beside the site file,
// for the caller to read.
std::vector<QueueMessage> run_contour_hill(const fs::path& dir) {
  const fs::path site = dir / "Doi_Mongon.kml";
  test::write_text(site, kHillSite);
  KmlReadResult kml = read_kml_file(path_to_utf8(site));
  // EXPECT and not ASSERT, here and for the raster: the fatal GoogleTest macros return without a
  // value, so they don't compile in a function that returns a vector. After a failure the run goes
  // on and later checks may fail too.
  EXPECT_FALSE(kml.error) << *kml.error;
  const ElevationPoints ep = sample_elevation_raster(
      path_to_utf8(test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif")), kml.features,
      [](const std::string&) {});
  EXPECT_FALSE(ep.failed) << ep.error;
  auto req = test::make_request("contour", kml.features, path_to_utf8(dir / "DuAn"));
  fs::create_directories(dir / "DuAn");
  // The site file is the base of the merged copy. It lies in dir, one level above the output
  // folder.
  req.kml_path = path_to_utf8(site);
  // Features 0 and 1 are the two plots, which come first in the document. The well and the track
  // stand after them and are not selected.
  req.selected_indices = std::vector<int>{0, 1};
  // lons, lats and alts are parallel: index i in all three describes one ground sample.
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  test::ScriptedWindow w;
  // All answers must be in place before the worker starts, since the run asks its questions while
  // it works and nobody is there to reply.
  w.text_answers = {"32717", "V1", "10"};
  w.yes_no_answers = {false, false, false};  // no mesh, no terrace options
  worker_build_3d(w, req);
  return w.log_queue.take_all();
}

// Checks the run by its messages first and its files after. Set LW_KML_RUN_OUT to a folder to have
// the results written there for viewing; each test in this group uses its own subfolder
// (contour_hill, terrace_hill, planting), so they don't overwrite one another.
TEST(KmlRun, ContourRunWritesTheNewKmlAndTheMergedCopy) {
  const char* out = std::getenv("LW_KML_RUN_OUT");
  test::TempDir tmp;
  const fs::path dir = out ? path_from_utf8(out) / "contour_hill" : tmp.path();
  // run_contour_hill writes the site file into dir before it makes DuAn, so dir has to exist by
  // now. An existing folder is no error.
  fs::create_directories(dir);
  const auto msgs = run_contour_hill(dir);
  std::vector<std::string> tail;
  for (const auto& m : msgs) {
    EXPECT_NE(m.kind, "error") << m.text;
    // Keeps only messages that name KML, as "kind|text". Other log lines may change freely, but
    // the KML ones must match in number, wording and order, with the merged copy reported before
    // the new file.
    if (m.text.find("KML") != std::string::npos) tail.push_back(m.kind + "|" + m.text);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "log|Đang khởi tạo KML thực địa từ dữ liệu băng thích ứng cho đa đối tượng...",
                      "log|Đang sao chép và trộn dữ liệu vào nền KML gốc...",
                      "log|--- XUẤT KML HYBRID THÀNH CÔNG: HYBRID_ORIGINAL_PLUS_DuAn.kml ---",
                      "log|--- XUẤT KML THÀNH CÔNG: LOAMWRIGHT_3D_KML_DuAn.kml ---"}));
  // Must be fatal: back() on an empty vector is undefined.
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  const std::string kml = test::read_text(dir / "DuAn" / "LOAMWRIGHT_3D_KML_DuAn.kml");
  // The placemark is called Lô Đồi 1 & "B" once its entity is decoded. In the expected folder name
  // the spaces show as underscores and the ampersand and quotes are gone, which puts two
  // underscores before the B.
  EXPECT_NE(kml.find("<name>Duong dong muc tu nhien Lô_Đồi_1__B</name>"), std::string::npos);
  EXPECT_NE(kml.find("<name>Duong dong muc tu nhien Lô_Đồi_3</name>"), std::string::npos);
  const std::string hybrid = test::read_text(dir / "DuAn" / "HYBRID_ORIGINAL_PLUS_DuAn.kml");
  // The merged copy keeps the planner's own spelling instead: the ampersand is written as an
  // entity again, while quotes may stand as they are in element text.
  EXPECT_NE(hybrid.find("<name>Lô Đồi 1 &amp; \"B\"</name>"), std::string::npos);
  // This folder name does not occur in kHillSite, so finding it shows that new content was added.
  EXPECT_NE(hybrid.find("<name>QUY HOẠCH MỚI</name>"), std::string::npos);
  // The site's own file is left as it was.
  EXPECT_EQ(test::read_text(dir / "Doi_Mongon.kml"), kHillSite);
}

// A site KML of the given plots (KML 2.2, one Document).
std::string site_kml(const std::vector<KmlFeature>& plots) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
                  "<name>Khu</name>\n";
  for (const auto& f : plots) {
    // The name goes in without escaping, so callers must pass names free of & and <.
    s += "<Placemark><name>" + f.name + "</name><Polygon><outerBoundaryIs><LinearRing><coordinates>";
    // KML puts longitude before latitude, hence x first. The blank after the last triple is only
    // white space to a reader.
    for (const XY& p : f.coords) s += num_text(p.x) + "," + num_text(p.y) + ",0 ";
    s += "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n";
  }
  return s + "</Document>\n</kml>\n";
}

// Picks the messages about KML or a number of plots, as "kind|text" in queue order. It also fails
// the calling test for each "error" message, including those it leaves out of the result.
std::vector<std::string> kml_messages(const std::vector<QueueMessage>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) {
    EXPECT_NE(m.kind, "error") << m.text;
    if (m.text.find("KML") != std::string::npos || m.text.find("lô đất.") != std::string::npos)
      out.push_back(m.kind + "|" + m.text);
  }
  return out;
}

TEST(KmlRun, TerracedContourRunWritesBandsAndLabels) {
  const char* out = std::getenv("LW_KML_RUN_OUT");
  test::TempDir tmp;
  const fs::path dir = out ? path_from_utf8(out) / "terrace_hill" : tmp.path();
  fs::create_directories(dir / "DuAn");
  const std::vector<KmlFeature> features = {
      test::polygon_feature("Lô Đồi 1", {{-78.3003, -9.6281}, {-78.2958, -9.6282}, {-78.2956, -9.6235},
                                         {-78.2968, -9.6219}, {-78.3003, -9.6222}})};
  // The request takes the features straight from memory, not from a read of this file. Both are
  // built from the same list, so the merge base shows the plot that the run works on.
  test::write_text(dir / "site.kml", site_kml(features));
  const ElevationPoints ep = sample_elevation_raster(
      path_to_utf8(test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif")), features,
      [](const std::string&) {});
  // Fatal here, as a test body returns void: without ground heights the rest would tell nothing.
  ASSERT_FALSE(ep.failed) << ep.error;
  auto req = test::make_request("contour", features, path_to_utf8(dir / "DuAn"));
  req.kml_path = path_to_utf8(dir / "site.kml");
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  test::ScriptedWindow w;
  w.text_answers = {"32717", "V1", "5"};
  w.yes_no_answers = {false, false, true};  // no mesh, no terrace lines, adaptive terraces
  // Answers the question opened by the third "yes" above, with the default parameters.
  w.terrace_answers = {TerraceParams{}};
  worker_build_3d(w, req);
  const auto msgs = w.log_queue.take_all();
  EXPECT_EQ(kml_messages(msgs), (std::vector<std::string>{
                                    "log|Đang khởi tạo KML thực địa từ dữ liệu băng thích ứng cho đa đối tượng...",
                                    "log|Đang sao chép và trộn dữ liệu vào nền KML gốc...",
                                    "log|--- XUẤT KML HYBRID THÀNH CÔNG: HYBRID_ORIGINAL_PLUS_DuAn.kml ---",
                                    "log|--- XUẤT KML THÀNH CÔNG: LOAMWRIGHT_3D_KML_DuAn.kml ---"}));
  const std::string kml = test::read_text(dir / "DuAn" / "LOAMWRIGHT_3D_KML_DuAn.kml");
  EXPECT_NE(kml.find("<name>Đối tượng: Lô_Đồi_1</name>"), std::string::npos);
  // The searched text stops right after the Z, so the height that follows in the name is not
  // pinned.
  EXPECT_NE(kml.find("<name>Khu: Lô_Đồi_1-Lô 0-T1-Z"), std::string::npos);
  EXPECT_NE(kml.find("<styleUrl>#s_inner</styleUrl>"), std::string::npos);
}

// Unlike the contour runs, this one sets no ground samples in the request: the rows are laid out
// from the plots alone. Both plots are selected, which is where the 2 in the expected message
// comes from.
TEST(KmlRun, PlantingRunWritesRowsAndBedLabels) {
  const char* out = std::getenv("LW_KML_RUN_OUT");
  test::TempDir tmp;
  const fs::path dir = out ? path_from_utf8(out) / "planting" : tmp.path();
  fs::create_directories(dir / "DuAn");
  // At this latitude 0.0008 degrees of longitude is about 83 m and 0.0005 degrees of latitude
  // about 55 m, so the first plot has room for many 3 m beds. The second plot is slightly skewed.
  const std::vector<KmlFeature> plots = {
      test::polygon_feature("Lô Chè 1", {{105.3000, 20.8000}, {105.3008, 20.8000}, {105.3008, 20.8005}, {105.3000, 20.8005}}),
      test::polygon_feature("Lô Chè 2", {{105.3012, 20.8000}, {105.3020, 20.8001}, {105.3019, 20.8007}, {105.3012, 20.8006}})};
  test::write_text(dir / "site.kml", site_kml(plots));
  auto req = test::make_request("generate_straight_rows", plots, path_to_utf8(dir / "DuAn"));
  req.kml_path = path_to_utf8(dir / "site.kml");
  req.selected_indices = std::vector<int>{0, 1};
  test::ScriptedWindow w;
  w.text_answers = {"3405", "V1"};
  w.planting_answers = {PlantingRowParams{}};  // beds of 3 m, colour #00FF00, width 2
  worker_build_3d(w, req);
  const auto msgs = w.log_queue.take_all();
  EXPECT_EQ(kml_messages(msgs), (std::vector<std::string>{
                                    "log|Đang khởi tạo KML thực địa từ dữ liệu băng thích ứng cho đa đối tượng...",
                                    "log|Đã tích hợp xong KML cho 2 lô đất.",
                                    "log|Đang sao chép và trộn dữ liệu vào nền KML gốc...",
                                    "log|--- XUẤT KML HYBRID THÀNH CÔNG: HYBRID_ORIGINAL_PLUS_DuAn.kml ---",
                                    "log|--- XUẤT KML THÀNH CÔNG: LOAMWRIGHT_3D_KML_DuAn.kml ---"}));
  const std::string kml = test::read_text(dir / "DuAn" / "LOAMWRIGHT_3D_KML_DuAn.kml");
  // Looks for the second plot's labels, which shows that the run did not stop after the first.
  EXPECT_NE(kml.find("<name>Nhãn Lô_Chè_2 (Points)</name>"), std::string::npos);
  // KML orders a colour as alpha, blue, green, red. #00FF00 is pure green and reads the same in
  // either order, so only the opaque ff in front is added.
  EXPECT_NE(kml.find("<color>ff00FF00</color>"), std::string::npos);
  EXPECT_NE(kml.find("<name>L1-H1</name>"), std::string::npos);
}

}  // namespace
}  // namespace lw
