#include "site_input/elevation_raster.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "support/test_support.h"

namespace lw {
namespace {

struct TifSpec {
  int rows = 0, cols = 0;
  double gt[6] = {0, 1, 0, 0, 0, -1};
  int epsg = 4326;  // 0: no coordinate system
  GDALDataType type = GDT_Float32;
  std::optional<double> nodata;
  std::function<double(int row, int col)> value;
  bool sparse = false;  // no cell written: a large raster as a small file
};

std::string write_tif(const test::TempDir& dir, const std::string& name, const TifSpec& s) {
  GDALAllRegister();
  const std::string path = (dir / name).string();
  GDALDriverH drv = GDALGetDriverByName("GTiff");
  const char* sparse_options[] = {"SPARSE_OK=TRUE", "TILED=YES", nullptr};
  GDALDatasetH ds =
      GDALCreate(drv, path.c_str(), s.cols, s.rows, 1, s.type, s.sparse ? const_cast<char**>(sparse_options) : nullptr);
  EXPECT_NE(ds, nullptr);
  GDALSetGeoTransform(ds, const_cast<double*>(s.gt));
  if (s.epsg != 0) {
    OGRSpatialReference srs;
    srs.importFromEPSG(s.epsg);
    GDALSetSpatialRef(ds, OGRSpatialReference::ToHandle(&srs));
  }
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (s.nodata) GDALSetRasterNoDataValue(band, *s.nodata);
  if (s.sparse) {
    GDALClose(ds);
    return path;
  }
  std::vector<double> v(static_cast<size_t>(s.rows) * s.cols);
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < s.cols; ++c) v[static_cast<size_t>(r) * s.cols + c] = s.value(r, c);
  EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, s.cols, s.rows, v.data(), s.cols, s.rows, GDT_Float64, 0, 0),
            CE_None);
  GDALClose(ds);
  return path;
}

KmlFeature polygon(double lon0, double lat0, double lon1, double lat1) {
  KmlFeature f;
  f.name = "Lô";
  f.kind = GeomKind::Polygon;
  f.coords = {{lon0, lat0}, {lon1, lat0}, {lon1, lat1}, {lon0, lat1}, {lon0, lat0}};
  return f;
}

KmlFeature point(double lon, double lat) {
  KmlFeature f;
  f.kind = GeomKind::Point;
  f.coords = {{lon, lat}};
  return f;
}

struct Sampled {
  ElevationPoints pts;
  std::vector<std::string> log;
};

Sampled sample(const std::string& path, const std::vector<KmlFeature>& features) {
  Sampled run;
  run.pts = sample_elevation_raster(path, features, [&](const std::string& t) { run.log.push_back(t); });
  EXPECT_EQ(run.pts.lons.size(), run.pts.alts.size());
  EXPECT_EQ(run.pts.lats.size(), run.pts.alts.size());
  return run;
}

const std::string kStart1 = "Đang trích xuất dữ liệu từ file GeoTIFF...";
const std::string kStart2 = "Đang trích xuất dữ liệu vùng ranh giới dự án...";
const std::string kNone = "CẢNH BÁO: Không có dữ liệu cao độ nào được trích xuất. Kiểm tra lại ranh giới KML.";

// 0.001 degree cells from (105.0, 21.1): cell (r, c) spans longitudes
// 105 + c/1000 .. and latitudes 21.1 - r/1000 downwards.
TifSpec degree_grid(int rows, int cols, std::function<double(int, int)> value) {
  TifSpec s;
  s.rows = rows;
  s.cols = cols;
  s.gt[0] = 105.0;
  s.gt[1] = 0.001;
  s.gt[3] = 21.1;
  s.gt[5] = -0.001;
  s.value = std::move(value);
  return s;
}

TEST(ElevationRaster, ConstantRasterGivesCellCentredPointsRowByRow) {
  test::TempDir dir;
  const auto path = write_tif(dir, "flat.tif", degree_grid(100, 100, [](int, int) { return 250.0; }));
  // Two features far apart, only their box matters: with the 0.001 margin it
  // spans columns 9.5 .. 21.5 and rows 38.5 .. 50.5, so whole cells 9..21 and
  // 38..50: 13 x 13 cells, 39 x 39 samples.
  const Sampled run = sample(path, {point(105.0105, 21.0605), polygon(105.015, 21.055, 105.0205, 21.0505)});
  ASSERT_FALSE(run.pts.failed) << run.pts.error;
  const std::vector<std::string> want_log = {
      kStart1, kStart2, "Đã nội suy làm mượt. Lưới mới: 39x39 điểm. Độ phân giải ~6m.",
      "Hoàn thành! Trích xuất 1521 điểm chi tiết chuẩn hóa về EPSG:4326."};
  EXPECT_EQ(run.log, want_log);
  ASSERT_EQ(run.pts.alts.size(), 1521u);
  for (double z : run.pts.alts) EXPECT_NEAR(z, 250.0, 1e-9);
  // The first sample stands at the centre of the window's top-left cell, the
  // last one at the centre of its bottom-right cell.
  EXPECT_NEAR(run.pts.lons.front(), 105.0095, 1e-9);
  EXPECT_NEAR(run.pts.lats.front(), 21.0615, 1e-9);
  EXPECT_NEAR(run.pts.lons.back(), 105.0215, 1e-9);
  EXPECT_NEAR(run.pts.lats.back(), 21.0495, 1e-9);
  // Row by row from the top, each row left to right.
  EXPECT_LT(run.pts.lons[0], run.pts.lons[1]);
  EXPECT_DOUBLE_EQ(run.pts.lats[0], run.pts.lats[38]);
  EXPECT_GT(run.pts.lats[38], run.pts.lats[39]);
  EXPECT_NEAR(run.pts.lons[39], 105.0095, 1e-9);
}

TEST(ElevationRaster, PlaneInProjectedSystemComesBackWhereItBelongs) {
  // A sloping plane on a 10 m UTM 48N grid (northern Vietnam); the value of
  // cell (r, c) is the plane at that cell's centre.
  test::TempDir dir;
  TifSpec s;
  s.rows = s.cols = 80;
  s.gt[0] = 580000.0;
  s.gt[1] = 10.0;
  s.gt[3] = 2330000.0;
  s.gt[5] = -10.0;
  s.epsg = 32648;
  s.type = GDT_Float64;
  auto plane = [](double col, double row) { return 400.0 + 1.5 * col - 0.75 * row; };
  s.value = [&](int r, int c) { return plane(c, r); };
  const auto path = write_tif(dir, "plane.tif", s);

  OGRSpatialReference utm, wgs;
  utm.importFromEPSG(32648);
  wgs.importFromEPSG(4326);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> to_geo(OGRCreateCoordinateTransformation(&utm, &wgs));
  std::unique_ptr<OGRCoordinateTransformation> to_utm(OGRCreateCoordinateTransformation(&wgs, &utm));
  double x[2] = {580300.0, 580500.0}, y[2] = {2329500.0, 2329700.0};
  ASSERT_TRUE(to_geo->Transform(2, x, y));
  const Sampled run = sample(path, {polygon(x[0], y[0], x[1], y[1])});
  ASSERT_FALSE(run.pts.failed) << run.pts.error;
  ASSERT_GT(run.pts.alts.size(), 1000u);

  size_t checked = 0;
  for (size_t i = 0; i < run.pts.alts.size(); ++i) {
    double e = run.pts.lons[i], n = run.pts.lats[i];
    ASSERT_TRUE(to_utm->Transform(1, &e, &n));
    const double col = (e - s.gt[0]) / s.gt[1] - 0.5, row = (n - s.gt[3]) / s.gt[5] - 0.5;
    // Away from the window's edges, where the reflected smoothing bends the plane.
    if (col < 30 || col > 50 || row < 30 || row > 50) continue;
    EXPECT_NEAR(run.pts.alts[i], plane(col, row), 1e-3) << "at cell " << row << ", " << col;
    ++checked;
  }
  EXPECT_GT(checked, 100u);
}

TEST(ElevationRaster, NoDataCellsNeitherPullOnNeighboursNorGivePoints) {
  test::TempDir dir;
  TifSpec s = degree_grid(100, 100, [](int r, int c) { return (r >= 42 && r < 46 && c >= 12 && c < 16) ? -9999.0 : 300.0; });
  s.nodata = -9999.0;
  const auto path = write_tif(dir, "holes.tif", s);
  const Sampled run = sample(path, {point(105.0105, 21.0605), point(105.0205, 21.0505)});
  ASSERT_FALSE(run.pts.failed) << run.pts.error;
  ASSERT_GT(run.pts.alts.size(), 1000u);
  EXPECT_LT(run.pts.alts.size(), 1521u);
  for (double z : run.pts.alts) EXPECT_NEAR(z, 300.0, 1e-9);
  for (size_t i = 0; i < run.pts.alts.size(); ++i) {
    const bool in_hole = run.pts.lons[i] > 105.012 && run.pts.lons[i] < 105.016 && run.pts.lats[i] < 21.058 &&
                         run.pts.lats[i] > 21.054;
    EXPECT_FALSE(in_hole) << run.pts.lons[i] << " " << run.pts.lats[i];
  }
}

// Infinite cells and absurd spikes count as missing before the smoothing:
// their neighbours keep their own heights and the rest of the site is sampled.
TEST(ElevationRaster, InfiniteAndAbsurdCellsAreMissingNotSpread) {
  test::TempDir dir;
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {inf, -inf, 3e38, -5000.0}) {
    TifSpec s = degree_grid(100, 100, [&](int r, int c) { return (r == 44 && c == 14) ? bad : 300.0; });
    const auto path = write_tif(dir, "spike.tif", s);
    const Sampled run = sample(path, {point(105.0105, 21.0605), point(105.0205, 21.0505)});
    SCOPED_TRACE(bad);
    ASSERT_FALSE(run.pts.failed) << run.pts.error;
    // 13 x 13 cells, 39 x 39 samples; the bad cell's 9 are gone.
    EXPECT_EQ(run.pts.alts.size(), 1521u - 9u);
    for (double z : run.pts.alts) ASSERT_NEAR(z, 300.0, 1e-9);
  }
}

TEST(ElevationRaster, WindowPartlyOrWhollyOutsideTheRaster) {
  test::TempDir dir;
  // 20 x 20 cells: longitudes 105.000 .. 105.020.
  const auto path = write_tif(dir, "small.tif", degree_grid(20, 20, [](int, int) { return 120.0; }));
  const Sampled part = sample(path, {point(105.0155, 21.0905), point(105.0305, 21.0855)});
  ASSERT_FALSE(part.pts.failed) << part.pts.error;
  ASSERT_FALSE(part.pts.alts.empty());
  for (size_t i = 0; i < part.pts.alts.size(); ++i) {
    EXPECT_LT(part.pts.lons[i], 105.020);
    EXPECT_NEAR(part.pts.alts[i], 120.0, 1e-9);
  }
  // The window is 18 cells wide; only the 6 that lie on the raster are read.
  EXPECT_EQ(part.log[2], "Đã nội suy làm mượt. Lưới mới: 24x18 điểm. Độ phân giải ~6m.");

  const Sampled away = sample(path, {point(106.0, 20.0)});
  EXPECT_FALSE(away.pts.failed);
  EXPECT_TRUE(away.pts.alts.empty());
  ASSERT_EQ(away.log.size(), 4u);
  EXPECT_EQ(away.log[2], "Đã nội suy làm mượt. Lưới mới: 0x0 điểm. Độ phân giải ~6m.");
  EXPECT_EQ(away.log[3], kNone);
}

// A marker far off a small fine raster widens the site's box past both caps;
// only the cells on the raster count, so it changes nothing.
TEST(ElevationRaster, FeaturesOffTheRasterNeitherCountNorChangeThePoints) {
  test::TempDir dir;
  // 100 x 100 cells of 1e-6 degree (about 11 cm).
  TifSpec fine = degree_grid(100, 100, [](int r, int c) { return 200.0 + 0.1 * r + 0.05 * c; });
  fine.gt[1] = 1e-6;
  fine.gt[5] = -1e-6;
  const auto path = write_tif(dir, "drone.tif", fine);
  const KmlFeature plot = polygon(105.00002, 21.09992, 105.00008, 21.09998);
  const Sampled alone = sample(path, {plot});
  // The marker lies about 700 m off: the box is 8 000 x 8 000 cells.
  const Sampled with_marker = sample(path, {plot, point(105.006, 21.106)});
  ASSERT_FALSE(with_marker.pts.failed) << with_marker.pts.error;
  EXPECT_EQ(with_marker.pts.alts.size(), 9u * 100 * 100);
  EXPECT_EQ(with_marker.pts.lons, alone.pts.lons);
  EXPECT_EQ(with_marker.pts.lats, alone.pts.lats);
  EXPECT_EQ(with_marker.pts.alts, alone.pts.alts);
  EXPECT_EQ(with_marker.log, alone.log);
}

TEST(ElevationRaster, KeepsOnlyHeightsStrictlyInsideTheRange) {
  test::TempDir dir;
  struct Case {
    double height;
    bool kept;
  };
  // Just beyond and just inside each end (smoothing a constant may move it
  // by a rounding error, so the ends themselves are not tried).
  for (const Case c : {Case{-1000.001, false}, Case{-999.999, true}, Case{9999.9, true}, Case{10000.001, false}}) {
    TifSpec s = degree_grid(30, 30, [&](int, int) { return c.height; });
    s.type = GDT_Float64;
    const auto path = write_tif(dir, "h.tif", s);
    const Sampled run = sample(path, {point(105.0105, 21.0905)});
    SCOPED_TRACE(c.height);
    EXPECT_EQ(!run.pts.alts.empty(), c.kept);
    EXPECT_EQ(run.log.back() == kNone, !c.kept);
  }
}

TEST(ElevationRaster, RefusedInputsAreLoggedAndGiveNoPoint) {
  test::TempDir dir;
  TifSpec no_crs = degree_grid(10, 10, [](int, int) { return 5.0; });
  no_crs.epsg = 0;
  const auto no_crs_path = write_tif(dir, "nocrs.tif", no_crs);
  // 7100 x 7100 cells of 1e-7 degree, all under the site's box: more cells
  // than the cap.
  TifSpec fine = degree_grid(7100, 7100, nullptr);
  fine.gt[1] = 1e-7;
  fine.gt[5] = -1e-7;
  fine.sparse = true;
  const auto fine_path = write_tif(dir, "fine.tif", fine);
  const auto text_path = dir / "not_a_raster.tif";
  test::write_text(text_path, "hello");

  const std::vector<KmlFeature> site = {point(105.0005, 21.0995)};
  for (const std::string& path : {no_crs_path, fine_path, text_path.string(), (dir / "missing.tif").string(),
                                  std::string("/vsicurl/http://example.com/a.tif"),
                                  std::string("https://example.com/a.tif")}) {
    const Sampled run = sample(path, site);
    SCOPED_TRACE(path);
    EXPECT_TRUE(run.pts.failed);
    EXPECT_TRUE(run.pts.alts.empty());
    ASSERT_EQ(run.log.size(), 3u);
    EXPECT_EQ(run.log[0], kStart1);
    EXPECT_EQ(run.log[2].rfind("LỖI đọc file TIF: ", 0), 0u) << run.log[2];
  }
  const Sampled big = sample(fine_path, site);
  EXPECT_EQ(big.log.back(),
            "LỖI đọc file TIF: vùng cần đọc quá lớn: 7100x7100 ô nằm trên file (file có 7100x7100 ô), tối đa "
            "50000000 ô. Hãy dùng file GeoTIFF có độ phân giải thô hơn, hoặc cắt file cho vừa khu đất.");

  // Under the cell cap, but nine points per cell would pass the point cap.
  TifSpec finer = degree_grid(1200, 1200, nullptr);
  finer.gt[1] = 1e-6;
  finer.gt[5] = -1e-6;
  finer.sparse = true;
  const Sampled many = sample(write_tif(dir, "finer.tif", finer), site);
  EXPECT_TRUE(many.pts.failed);
  EXPECT_TRUE(many.pts.alts.empty());
  EXPECT_EQ(many.log.back(),
            "LỖI đọc file TIF: vùng cần đọc quá lớn: 1200x1200 ô nằm trên file (file có 1200x1200 ô) cho 12960000 "
            "điểm, tối đa 12000000 điểm. Hãy dùng file GeoTIFF có độ phân giải thô hơn, hoặc cắt file cho vừa khu "
            "đất.");

  const Sampled nothing = sample(no_crs_path, {});
  EXPECT_TRUE(nothing.pts.failed);
  EXPECT_EQ(nothing.log.back().rfind("LỖI đọc file TIF: ", 0), 0u);
}

// Real public DEMs: projected systems north and south, geographic ones with
// non-square pixels, integer and not-a-number no-data.
TEST(ElevationRaster, RealElevationModelsAreSampled) {
  for (const char* file : {"gabon_srtm90_utm32n_int16_nodata.tif", "mongon_peru_utm17s_float32.tif",
                           "rmnp_epsg4326_uint16_nonsquare.tif", "horn_of_africa_epsg4326_int16_nodata.tif",
                           "horn_of_africa_epsg4326_float32_nan_nodata.tif"}) {
    SCOPED_TRACE(file);
    const std::string path = test::shared_data_path(std::string("real/dem/") + file).string();
    // A small site around a point a third of the way into the raster.
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    double gt[6];
    GDALGetGeoTransform(ds, gt);
    double x = gt[0] + gt[1] * GDALGetRasterXSize(ds) / 3.0, y = gt[3] + gt[5] * GDALGetRasterYSize(ds) / 3.0;
    OGRSpatialReference srs(*OGRSpatialReference::FromHandle(GDALGetSpatialRef(ds))), wgs;
    GDALClose(ds);
    wgs.importFromEPSG(4326);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&srs, &wgs));
    ASSERT_TRUE(ct->Transform(1, &x, &y));

    const Sampled run = sample(path, {polygon(x - 0.01, y - 0.01, x + 0.01, y + 0.01)});
    ASSERT_FALSE(run.pts.failed) << run.pts.error;
    ASSERT_FALSE(run.pts.alts.empty());
    for (size_t i = 0; i < run.pts.alts.size(); ++i) {
      ASSERT_NEAR(run.pts.lons[i], x, 0.1);
      ASSERT_NEAR(run.pts.lats[i], y, 0.1);
    }
  }
}

TEST(ElevationRaster, IntegerAndNotANumberNoDataGiveTheSamePoints) {
  // The same heights stored twice; the sea is no-data (-9999 and NaN). The
  // site spans the whole raster, coast included.
  const std::vector<KmlFeature> site = {point(30.1, 5.4), point(51.9, 17.3)};
  const Sampled a = sample(test::shared_data_path("real/dem/horn_of_africa_epsg4326_int16_nodata.tif").string(), site);
  const Sampled b = sample(test::shared_data_path("real/dem/horn_of_africa_epsg4326_float32_nan_nodata.tif").string(), site);
  ASSERT_FALSE(a.pts.failed);
  ASSERT_FALSE(b.pts.failed);
  ASSERT_EQ(a.pts.alts.size(), b.pts.alts.size());
  ASSERT_GT(a.pts.alts.size(), 100000u);
  for (size_t i = 0; i < a.pts.alts.size(); i += 97) {
    ASSERT_NEAR(a.pts.alts[i], b.pts.alts[i], 1e-6);
    ASSERT_EQ(a.pts.lons[i], b.pts.lons[i]);
  }
  // Holes of the sea do not drag the coast below the lowest land.
  for (double z : a.pts.alts) ASSERT_GT(z, -200.0);
}

}  // namespace
}  // namespace lw
