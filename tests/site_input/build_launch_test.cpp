/*
 * Checks the way from a confirmed selection to a started build: cleaning and shortening project
 * names, the time stamp, the elevation file's extension, creating the project folder, and
 * confirm_build, which joins these steps. The first tests call the helpers directly with a fixed
 * time stamp, so the expected names are exact. The later ones go through Harness, which sets up a
 * temporary site, answers the launch ports with lambdas and records log lines, error boxes, window
 * closings and started requests for the test to compare.
 */
#include "site_input/build_launch.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/unicode.h"
#include "dxf/document.h"
#include "support/test_support.h"

namespace lw {
namespace {

// The same moment is spelled out field by field in the time stamp test; the two have to change
// together.
const std::string kTime = "2024-03-05-070809";

// A project name is the KML file's stem, the selection and the time stamp, joined by underscores.
// Selected names are joined with "-" while they fit in 50 code points; past that, the first name
// stands with the number of the others.
TEST(BuildLaunch, ProjectNameRules) {
  struct Case {
    const char* kml;
    std::vector<std::string> names;
    std::string want;  // before "_" + time stamp
  };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // 25 and 24 code points ("ệ" and "đ" take several bytes each): joined by
  // "-" they make exactly 50.
  const std::string n25 = "Lô " + repeat("ệ", 22), n24 = "Lô " + repeat("đ", 21);
  // The limit cases below rest on these lengths: 25 + 1 + 24 = 50 is still joined, and one more
  // "đ" makes 51 and gives "_and_1_others".
  ASSERT_EQ(code_point_count(n25), 25u);
  ASSERT_EQ(code_point_count(n24), 24u);
  const std::string c25 = "Lô_" + repeat("ệ", 22), c24 = "Lô_" + repeat("đ", 21);
  const std::vector<Case> cases = {
      {"/x/site.kml", {"Lô A/1"}, "site_Lô_A_1"},
      {"/x/Khu.Dat.KML", {"A"}, "Khu.Dat.KML_A"},
      {"/x/a.kml.kml", {"A"}, "a_A"},
      {"/x/my site.kml", {"A"}, "my_site_A"},
      {"/x/s.kml", {"a<>/\\\":;?*|=, b"}, "s_a_____________b"},
      {"/x/s.kml", {"..\\..\\up"}, "s_.._.._up"},
      {"/x/s.kml", {"line\nbreak\ttab"}, "s_line_break_tab"},
      // Separators and direction controls that would show the name broken
      // or reversed in a file manager.
      {"/x/s.kml", {"Lô\u202Etxt.exe"}, "s_Lô_txt.exe"},
      {"/x/s\u2028.kml", {"a\u2029b\u0085c\u200Ed\u200Fe\u061Cf"}, "s__a_b_c_d_e_f"},
      {"/x/s.kml", {"\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069"}, "s__a_b_c_d_e_f_g_"},
      // Neighbours of those stay: zero-width joiners, Arabic letters.
      {"/x/s.kml", {"a\u200Db\u0627"}, "s_a\u200Db\u0627"},
      {"/x/s.kml", {n25, n24}, "s_" + c25 + "-" + c24},
      {"/x/s.kml", {n25, n24 + "đ"}, "s_" + c25 + "_and_1_others"},
      {"/x/s.kml", {n25, "B", "C", n24}, "s_" + c25 + "_and_3_others"},
      // A long name within the limit of a folder name is kept whole.
      {"/x/s.kml", {n25 + n25 + n25}, "s_" + c25 + c25 + c25},
  };
  for (const Case& c : cases) EXPECT_EQ(make_namemask(c.kml, c.names, kTime), c.want + "_" + kTime) << c.kml;
}

TEST(BuildLaunch, ProjectNamesOverTheFolderLimitAreShortened) {
  test::TempDir dir;
  const std::string kml = path_to_utf8(dir / "site.kml");
  std::string n300;
  // Each "ệ" takes three bytes in UTF-8, so the name reaches 900 bytes, far over the 255 checked
  // below, which counts bytes and not characters.
  for (int k = 0; k < 300; ++k) n300 += "ệ";
  const std::string a = make_namemask(kml, {n300 + "1"}, kTime), b = make_namemask(kml, {n300 + "2"}, kTime);
  EXPECT_LE(a.size(), 255u);
  EXPECT_TRUE(a.starts_with("site_ệệệ")) << a;
  EXPECT_TRUE(a.ends_with("_" + kTime)) << a;
  // The two names differ only in their 301st character, which no 255-byte name can reach, so the
  // shortened form must carry something drawn from the whole name.
  EXPECT_NE(a, b);
  const ProjectFolder folder = make_project_folder(kml, a);
  EXPECT_TRUE(folder.created);
  EXPECT_TRUE(fs::is_directory(path_from_utf8(folder.path)));
}

TEST(BuildLaunch, KmlKeyRemovesEveryKmlInOnePass) {
  // Both ".kml" pieces go in a single pass and leave "a." and "kml", which meet as a new ".kml";
  // that one stays because the result is not searched again.
  EXPECT_EQ(kml_name_key("/x/a..kmlkml.kml"), "a.kml");
  EXPECT_EQ(kml_name_key("/x/a.kml.kml"), "a");
  EXPECT_EQ(kml_name_key("/x/site.KML"), "site.KML");
}

TEST(BuildLaunch, EveryProjectNameIsANameTheDrawingTakes) {
  // The project name is the first suggestion of the version prefix, and
  // file and folder names carry it: whatever code point the KML file or the
  // feature names hold, the cleaned name is one the DXF writer accepts.
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string c = u32_to_utf8(std::u32string(1, cp));
    // A slash in the file part would split the path and change which part is the file name, so it
    // is tried in the feature name only.
    const std::string file = cp == U'/' ? "s" : "s" + c;
    const std::string name = make_namemask("/x/" + file + ".kml", {"Lô" + c}, kTime);
    try {
      dxf::check_name(name, "layer");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": " << e.what();
      // Stops at the first failure, since a broken rule could otherwise report a great many code
      // points.
      break;
    }
  }
  EXPECT_EQ(make_namemask("/x/s\u0085.kml", {"A\u009fB"}, kTime), "s__A_B_" + kTime);
}

TEST(BuildLaunch, TimeStampAndElevationExtension) {
  std::tm tm{};
  // Years count from 1900 and months from 0, so 2 below is March.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  // Leaves it to mktime to decide whether summer time applies. The fields are local time, so the
  // test does not depend on the machine's time zone as long as the stamp is local too.
  tm.tm_isdst = -1;
  EXPECT_EQ(make_timemask(std::mktime(&tm)), kTime);

  // The last dot of the file name counts, in lower case. A dot in a folder name is ignored, and
  // leading dots start no extension: ".hidden" and "..tif" give nothing, while ".e.tif" gives
  // ".tif".
  const std::vector<std::pair<std::string, std::string>> exts = {
      {"/d/elev.txt", ".txt"}, {"/d/ELEV.TIF", ".tif"}, {"/d/e.tiff", ".tiff"}, {"/d/e.csv", ".csv"},
      {"/d/noext", ""},        {"/d.v1/noext", ""},     {"/d/.hidden", ""},     {"/d/..tif", ""},
      {"/d/a.b.Txt", ".txt"},  {"/d/.e.tif", ".tif"}};
  for (const auto& [path, want] : exts) EXPECT_EQ(elevation_extension(path), want) << path;
}

// The project folder is always one the call made: a name taken by anything
// (another build's folder of the same second, a file) gives the next free
// name, and a link there is refused, never followed.
TEST(BuildLaunch, ProjectFolderIsAlwaysNewAndNeverFollowsALink) {
  test::TempDir dir;
  const std::string kml = (dir / "site.kml").string();
  const std::string name = "site_A_" + kTime;
  const ProjectFolder first = make_project_folder(kml, name);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.name, name);
  EXPECT_EQ(fs::path(first.path), dir / name);
  // A marker, read again after the later calls, shows that the first folder was neither emptied
  // nor replaced.
  test::write_text(fs::path(first.path) / "keep.txt", "mine");
  const ProjectFolder again = make_project_folder(kml, name);
  EXPECT_EQ(again.name, name + "_2");
  EXPECT_EQ(fs::path(again.path), dir / (name + "_2"));
  EXPECT_TRUE(fs::is_empty(again.path));
  EXPECT_EQ(make_project_folder(kml, name).name, name + "_3");
  EXPECT_EQ(test::read_text(fs::path(first.path) / "keep.txt"), "mine");

  // A plain file of that name counts as taken just as a folder does.
  test::write_text(dir / "taken", "a file");
  EXPECT_EQ(make_project_folder(kml, "taken").name, "taken_2");
  EXPECT_EQ(test::read_text(dir / "taken"), "a file");

  // Links to a folder elsewhere, and one pointing nowhere.
  test::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), dir / "linked");
  // A test for existence that follows links would report this name as free, so the link itself has
  // to be noticed.
  fs::create_symlink(elsewhere / "none", dir / "dangling");
  for (const char* linked : {"linked", "dangling"}) {
    try {
      make_project_folder(kml, linked);
      ADD_FAILURE() << linked << " followed";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("liên kết (symbolic link)"), std::string::npos) << e.what();
    }
    // A link is an error and not merely a taken name, so no numbered folder may appear beside it.
    EXPECT_FALSE(fs::exists(dir / (std::string(linked) + "_2")));
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// A Step 2 confirmation driven through fake window services.
struct Harness {
  test::TempDir dir;
  std::string kml;
  std::vector<KmlFeature> features;
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::vector<BuildRequest> started;
  // Counted and not just flagged, so that a second closing or a second dialog would show.
  int closed = 0, dialogs = 0;
  std::string elevation_file;  // what the file dialog answers
  bool start_throws = false;

  Harness() {
    kml = (dir / "site.kml").string();
    // The slash in "B/2" makes the cleaned folder name differ from the feature name, so a test can
    // tell which of the two was used.
    for (const char* name : {"A", "B/2", "C"}) {
      KmlFeature f;
      f.name = name;
      f.kind = GeomKind::Polygon;
      f.coords = {{105.0, 21.0}, {105.01, 21.0}, {105.01, 21.01}, {105.0, 21.0}};
      features.push_back(f);
    }
    // One header line, then tab-separated rows with latitude before longitude, the reverse of the
    // features' coordinates above; mixed-up columns would show in the request.
    test::write_text(dir / "elev.txt", "type\tlatitude\tlongitude\taltitude (m)\nW\t21.0\t105.0\t10.5\nW\t21.01\t105.01\t11\n");
    elevation_file = (dir / "elev.txt").string();
  }

  // Runs one confirmation to its end and returns the outcome; the effects stay in the members.
  // Rows count from 0, so {1} is "B/2".
  LaunchOutcome confirm(std::vector<int> rows, const std::string& mode) {
    LaunchPorts ports;
    ports.write_log = [this](const std::string& t) { log.push_back(t); };
    ports.close_window = [this] { ++closed; };
    // An empty answer stands for a dialog the user cancelled.
    ports.choose_elevation_file = [this] {
      ++dialogs;
      return elevation_file;
    };
    ports.show_error = [this](const std::string& title, const std::string& text) { boxes.emplace_back(title, text); };
    ports.start_build = [this](BuildRequest r) {
      // Throws before recording anything, so `started` holds just the builds that really began.
      if (start_throws) throw std::runtime_error("no thread");
      started.push_back(std::move(r));
    };
    return confirm_build({kml, features, std::move(rows), mode, kTime}, ports);
  }
};

TEST(BuildLaunch, RequestHoldsAllThirteenEntriesInEveryMode) {
  for (const std::string& mode : build_modes()) {
    SCOPED_TRACE(mode);
    Harness h;
    // Rows 3 and 1, clicked in that order.
    ASSERT_EQ(h.confirm({2, 0}, mode), LaunchOutcome::Started);
    ASSERT_EQ(h.started.size(), 1u);
    const BuildRequest& r = h.started[0];
    // Straight rows is the one mode that works without heights: no dialog opens, the three
    // coordinate lists stay empty and so does the elevation type.
    const bool heights = mode != "generate_straight_rows";
    const std::string namemask = "site_A-C_" + kTime;
    EXPECT_EQ(r.idx, 0);
    EXPECT_EQ(r.mode, mode);
    EXPECT_EQ(r.kml_path, h.kml);
    EXPECT_EQ(r.output_folder, path_to_utf8(h.dir.path() / namemask));
    EXPECT_TRUE(fs::is_directory(r.output_folder));
    EXPECT_EQ(r.lons, heights ? std::vector<double>({105.0, 105.01}) : std::vector<double>{});
    EXPECT_EQ(r.lats, heights ? std::vector<double>({21.0, 21.01}) : std::vector<double>{});
    EXPECT_EQ(r.alts, heights ? std::vector<double>({10.5, 11.0}) : std::vector<double>{});
    // The whole feature list goes along, "B/2" with its uncleaned name included; the selection is
    // told by the indices below.
    ASSERT_EQ(r.features.size(), 3u);
    EXPECT_EQ(r.features[1].name, "B/2");
    EXPECT_EQ(r.namemask, namemask);
    EXPECT_EQ(r.timemask, kTime);
    EXPECT_EQ(r.selected_name, "A");
    EXPECT_EQ(r.elevation_type, heights ? ".txt" : "");
    // The rows were given as 2, 0 and come back sorted, which is also why the folder says "A-C"
    // and the selected name is "A".
    EXPECT_EQ(r.selected_indices, std::optional<std::vector<int>>({0, 2}));

    // The whole log is compared, so an extra, missing or reordered line fails. The space after the
    // mode is part of the text.
    std::vector<std::string> want = {"Đã chọn : CHỌN RANH GIỚI / TUYẾN GỐC : A-C , KIỂU DỰNG 3D :" + mode + " "};
    if (heights) {
      want.push_back("Đã nạp 2 điểm từ file TXT.");
      want.push_back("Đã nạp dữ liệu cao độ: elev.txt");
    }
    want.push_back("Tạo thư mục dự án: " + namemask);
    EXPECT_EQ(h.log, want);
    EXPECT_EQ(h.closed, 1);
    EXPECT_EQ(h.dialogs, heights ? 1 : 0);
    EXPECT_TRUE(h.boxes.empty());
  }
}

TEST(BuildLaunch, NoSelectionOnlyLogsAndKeepsTheWindow) {
  Harness h;
  // This mode would need heights, yet no dialog may open: the empty selection has to end the call
  // first.
  EXPECT_EQ(h.confirm({}, "contour"), LaunchOutcome::NoSelection);
  EXPECT_EQ(h.log, std::vector<std::string>{"Vui lòng chọn 1 ranh giới tuyến gốc"});
  EXPECT_EQ(h.closed, 0);
  EXPECT_EQ(h.dialogs, 0);
  EXPECT_TRUE(h.started.empty());
  EXPECT_TRUE(h.boxes.empty());
}

TEST(BuildLaunch, CancelledElevationDialogEndsQuietly) {
  Harness h;
  h.elevation_file = "";
  EXPECT_EQ(h.confirm({1}, "line"), LaunchOutcome::Cancelled);
  // Only the line naming the selection and mode is left. The window is closed by then, even though
  // no build follows.
  EXPECT_EQ(h.log.size(), 1u);
  EXPECT_EQ(h.closed, 1);
  EXPECT_TRUE(h.started.empty());
  EXPECT_TRUE(h.boxes.empty());
  // No project folder: only the elevation file stands beside the KML path.
  EXPECT_EQ(std::distance(fs::directory_iterator(h.dir.path()), fs::directory_iterator()), 1);
}

TEST(BuildLaunch, UnusableElevationFileStartsNoBuild) {
  struct Case {
    const char* file;
    std::string bytes;
  };
  // The case that fails halfway has one good row before the bad one; a file read in part must be
  // refused as a whole, not used with the points it gave.
  const std::vector<Case> cases = {
      {"e.tiff", "x"},  // read as a raster, which it is not
      {"e.csv", "x"},
      {"e.txt", "header only\n"},
      {"e.txt", "h\nW\t1\t2\t3\nW\tx\t2\t3\n"},  // fails halfway
      {"e.tif", "not a raster"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.bytes);
    Harness h;
    test::write_text(h.dir / c.file, c.bytes);
    h.elevation_file = (h.dir / c.file).string();
    EXPECT_EQ(h.confirm({0}, "contour"), LaunchOutcome::NoElevation);
    EXPECT_TRUE(h.started.empty());
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].first, "Lỗi");
    // rfind with position 0 looks at the start of the text only, so a result of 0 means that the
    // line begins with this prefix.
    EXPECT_EQ(h.log.back().rfind("LỖI: ", 0), 0u) << h.log.back();
    EXPECT_NE(h.log.back().find(c.file), std::string::npos) << h.log.back();
    for (const std::string& line : h.log) EXPECT_EQ(line.rfind("Đã nạp dữ liệu cao độ", 0), std::string::npos);
  }
}

TEST(BuildLaunch, UpperCaseTextExtensionIsRead) {
  Harness h;
  // The same content under an upper-case name: the file must be opened by its own name while the
  // request carries the extension in lower case.
  test::write_text(h.dir / "E.TXT", test::read_text(h.elevation_file));
  h.elevation_file = (h.dir / "E.TXT").string();
  ASSERT_EQ(h.confirm({0}, "3dRoad"), LaunchOutcome::Started);
  EXPECT_EQ(h.started[0].elevation_type, ".txt");
  EXPECT_EQ(h.started[0].alts.size(), 2u);
}

TEST(BuildLaunch, TakenFolderGivesAFreeNameAndAFailureAfterTheWindowIsShown) {
  // Another build of the same site, selection and second made the folder.
  Harness h;
  const std::string taken = "site_B_2_" + kTime;
  fs::create_directory(h.dir / taken);
  test::write_text(h.dir / taken / "2D_Result_contour_x_.dxf", "another build's");
  ASSERT_EQ(h.confirm({1}, "generate_straight_rows"), LaunchOutcome::Started);
  const BuildRequest& r = h.started[0];
  // The request takes its name from the folder really made and not from the one first asked for,
  // so name and path stay in step.
  EXPECT_EQ(r.namemask, taken + "_2");
  EXPECT_EQ(fs::path(r.output_folder), h.dir / (taken + "_2"));
  EXPECT_TRUE(r.output_folder_made);
  EXPECT_EQ(h.log.back(), "Tạo thư mục dự án: " + taken + "_2");
  EXPECT_EQ(test::read_text(h.dir / taken / "2D_Result_contour_x_.dxf"), "another build's");

  // A link where the project folder should go: no build, the reason shown,
  // nothing made where it points.
  Harness linked;
  test::TempDir elsewhere;
  // Row 2 is the feature "C", so the link sits exactly where its project folder would go.
  fs::create_directory_symlink(elsewhere.path(), linked.dir / ("site_C_" + kTime));
  EXPECT_EQ(linked.confirm({2}, "generate_straight_rows"), LaunchOutcome::Failed);
  EXPECT_TRUE(linked.started.empty());
  ASSERT_EQ(linked.boxes.size(), 1u);
  EXPECT_NE(linked.boxes[0].second.find("liên kết (symbolic link)"), std::string::npos) << linked.boxes[0].second;
  EXPECT_EQ(linked.log.back().rfind("LỖI: ", 0), 0u);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  Harness no_thread;
  // The exception from the start port must not leave confirm_build: it becomes the Failed outcome
  // with one error box.
  no_thread.start_throws = true;
  EXPECT_EQ(no_thread.confirm({0}, "generate_straight_rows"), LaunchOutcome::Failed);
  EXPECT_EQ(no_thread.boxes.size(), 1u);
}

TEST(BuildLaunch, RasterElevationUsesEveryFeatureOfTheFile) {
  // The real UTM south DEM: the selected feature lies west of it, the two
  // others on it, so points come back only because the box spans the whole
  // feature list.
  Harness h;
  // One point per feature is enough here. Together they span longitudes -78.33 to -78.29 and
  // latitudes -9.66 to -9.63.
  h.features[0].coords = {{-78.33, -9.66}};
  h.features[1].coords = {{-78.30, -9.63}};
  h.features[2].coords = {{-78.29, -9.64}};
  h.elevation_file = test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif").string();
  ASSERT_EQ(h.confirm({0}, "contour"), LaunchOutcome::Started) << h.log.back();
  EXPECT_EQ(h.started[0].elevation_type, ".tif");
  EXPECT_GT(h.started[0].alts.size(), 100u);
  EXPECT_EQ(h.log.back(), "Tạo thư mục dự án: site_A_" + kTime);
  EXPECT_TRUE(h.started[0].output_folder_made);

  // The same raster named ".TIFF" is read as a GeoTIFF too.
  Harness tiff;
  tiff.features = h.features;
  fs::copy_file(h.elevation_file, tiff.dir / "DEM.TIFF");
  tiff.elevation_file = (tiff.dir / "DEM.TIFF").string();
  ASSERT_EQ(tiff.confirm({0}, "contour"), LaunchOutcome::Started) << tiff.log.back();
  EXPECT_EQ(tiff.started[0].elevation_type, ".tiff");
  // The same features and the same raster bytes, so the heights must match exactly; the type keeps
  // its own spelling, ".tiff" and not ".tif".
  EXPECT_EQ(tiff.started[0].alts, h.started[0].alts);
}

}  // namespace
}  // namespace lw
