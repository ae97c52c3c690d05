#include "site_input/elevation_raster.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include "common/big_buffer.h"
#include "common/files.h"
#include "common/text_excerpt.h"
#include "site_input/grid_filters.h"

namespace lw {

namespace {

struct DatasetCloser {
  void operator()(void* ds) const {
    if (ds) GDALClose(static_cast<GDALDatasetH>(ds));
  }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

struct SrsDeleter {
  void operator()(void* srs) const {
    if (srs) OSRDestroySpatialReference(static_cast<OGRSpatialReferenceH>(srs));
  }
};
using Srs = std::unique_ptr<void, SrsDeleter>;

struct TransformDeleter {
  void operator()(void* ct) const {
    if (ct) OCTDestroyCoordinateTransformation(static_cast<OGRCoordinateTransformationH>(ct));
  }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// Keeps GDAL's messages of this thread off the console while a sampling runs
// and remembers the last one for the log.
class GdalErrors {
 public:
  GdalErrors() { CPLPushErrorHandlerEx(&GdalErrors::handle, this); }
  ~GdalErrors() { CPLPopErrorHandler(); }
  GdalErrors(const GdalErrors&) = delete;
  GdalErrors& operator=(const GdalErrors&) = delete;

  // `fallback`, with GDAL's own last message when it left one.
  std::string message(const std::string& fallback) const {
    return last_.empty() ? fallback : fallback + " (" + last_ + ")";
  }

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* msg) {
    auto* self = static_cast<GdalErrors*>(CPLGetErrorHandlerUserData());
    if (self && level >= CE_Failure && msg) self->last_ = msg;
  }
  std::string last_;
};

void register_drivers_once() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

bool starts_with_ci(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Only a plain local file: no URL, no /vsi... path, no driver prefix.
void check_local_file(const std::string& path) {
  if (starts_with_ci(path, "/vsi") || path.find("://") != std::string::npos)
    throw std::runtime_error("chỉ đọc được file GeoTIFF trên máy: " + text_excerpt(path));
  std::error_code ec;
  if (!fs::is_regular_file(path_from_utf8(path), ec))
    throw std::runtime_error("không tìm thấy file: " + text_excerpt(path));
}

Srs srs_traditional(OGRSpatialReferenceH from) {
  Srs srs(from ? OSRClone(from) : OSRNewSpatialReference(nullptr));
  OSRSetAxisMappingStrategy(static_cast<OGRSpatialReferenceH>(srs.get()), OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

Transform make_transform(void* from, void* to, const GdalErrors& errors) {
  Transform ct(OCTNewCoordinateTransformation(static_cast<OGRSpatialReferenceH>(from),
                                              static_cast<OGRSpatialReferenceH>(to)));
  if (!ct) throw std::runtime_error(errors.message("không tạo được phép chuyển hệ tọa độ"));
  return ct;
}

// Transforms the points in place; every point must succeed.
void transform_points(void* ct, std::vector<double>& xs, std::vector<double>& ys, const GdalErrors& errors) {
  std::vector<int> ok(xs.size(), 0);
  const int n = static_cast<int>(xs.size());
  const int all = OCTTransformEx(static_cast<OGRCoordinateTransformationH>(ct), n, xs.data(), ys.data(), nullptr,
                                 ok.data());
  bool good = all != 0;
  for (int i = 0; good && i < n; ++i) good = ok[i] && std::isfinite(xs[i]) && std::isfinite(ys[i]);
  if (!good) throw std::runtime_error(errors.message("chuyển hệ tọa độ thất bại"));
}

// The height filter of the sampling: strictly inside (-1000, 10000); false
// for not-a-number.
bool kept_height(double z) { return z > -1000.0 && z < 10000.0; }

struct Window {
  long long col0 = 0, row0 = 0, cols = 0, rows = 0;
};

// Whole cells covering the map box under the inverse pixel transform.
Window window_from_bounds(const double inv[6], double left, double bottom, double right, double top) {
  double cmin = std::numeric_limits<double>::infinity(), cmax = -cmin, rmin = cmin, rmax = -cmin;
  for (double x : {left, right})
    for (double y : {bottom, top}) {
      const double c = inv[0] + x * inv[1] + y * inv[2];
      const double r = inv[3] + x * inv[4] + y * inv[5];
      cmin = std::min(cmin, c);
      cmax = std::max(cmax, c);
      rmin = std::min(rmin, r);
      rmax = std::max(rmax, r);
    }
  constexpr double kLimit = 1e12;
  for (double v : {cmin, cmax, rmin, rmax})
    if (!std::isfinite(v) || std::fabs(v) > kLimit) throw std::runtime_error("vùng cần đọc nằm ngoài phạm vi hợp lệ");
  constexpr double eps = 1e-9;  // a bound on a cell edge does not take the next cell
  Window w;
  w.col0 = static_cast<long long>(std::floor(cmin + eps));
  w.row0 = static_cast<long long>(std::floor(rmin + eps));
  w.cols = std::max(1LL, static_cast<long long>(std::ceil(cmax - eps)) - w.col0);
  w.rows = std::max(1LL, static_cast<long long>(std::ceil(rmax - eps)) - w.row0);
  return w;
}

// Band 1 over the window; cells outside the raster, no-data cells and values
// the height filter refuses (not-a-number, infinities, anything outside
// (-1000, 10000)) become missing (NaN) before any smoothing, so one absurd
// cell neither spreads over its neighbours nor wipes out the sampling.
Grid read_window(GDALDatasetH ds, const Window& win, const GdalErrors& errors) {
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (!band) throw std::runtime_error("file không có lớp dữ liệu nào");
  Grid elev(static_cast<int>(win.rows), static_cast<int>(win.cols), std::numeric_limits<double>::quiet_NaN());
  const long long width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds);
  const long long c0 = std::max(0LL, win.col0), c1 = std::min(width, win.col0 + win.cols);
  const long long r0 = std::max(0LL, win.row0), r1 = std::min(height, win.row0 + win.rows);
  if (c1 <= c0 || r1 <= r0) return elev;  // the raster does not reach the site
  const int nc = static_cast<int>(c1 - c0), nr = static_cast<int>(r1 - r0);
  BigVector<double> values(static_cast<size_t>(nc) * nr);  // written whole by the read
  std::vector<unsigned char> valid(values.size());
  if (GDALRasterIO(band, GF_Read, static_cast<int>(c0), static_cast<int>(r0), nc, nr, values.data(), nc, nr,
                   GDT_Float64, 0, 0) != CE_None)
    throw std::runtime_error(errors.message("không đọc được dữ liệu cao độ"));
  GDALRasterBandH mask = GDALGetMaskBand(band);
  if (!mask || GDALRasterIO(mask, GF_Read, static_cast<int>(c0), static_cast<int>(r0), nc, nr, valid.data(), nc,
                            nr, GDT_Byte, 0, 0) != CE_None)
    throw std::runtime_error(errors.message("không đọc được vùng không dữ liệu"));
  for (int r = 0; r < nr; ++r)
    for (int c = 0; c < nc; ++c) {
      const size_t i = static_cast<size_t>(r) * nc + c;
      if (valid[i] != 0 && kept_height(values[i]))
        elev.at(static_cast<int>(r0 - win.row0) + r, static_cast<int>(c0 - win.col0) + c) = values[i];
    }
  return elev;
}

constexpr const char* kNoPointsWarning =
    "CẢNH BÁO: Không có dữ liệu cao độ nào được trích xuất. Kiểm tra lại ranh giới KML.";

std::string grid_log(long long rows, long long cols) {
  return "Đã nội suy làm mượt. Lưới mới: " + std::to_string(rows) + "x" + std::to_string(cols) +
         " điểm. Độ phân giải ~6m.";
}

int nearest_cell(double position, int n) {
  return std::clamp(static_cast<int>(std::lround(position)), 0, n - 1);
}

void sample(const std::string& path, const std::vector<KmlFeature>& features, const LogFn& write_log,
            ElevationPoints& out) {
  // The box around every position of every feature.
  double min_lon = std::numeric_limits<double>::infinity(), max_lon = -min_lon;
  double min_lat = min_lon, max_lat = -min_lon;
  for (const KmlFeature& f : features)
    for (const XY& p : f.coords) {
      min_lon = std::min(min_lon, p.x);
      max_lon = std::max(max_lon, p.x);
      min_lat = std::min(min_lat, p.y);
      max_lat = std::max(max_lat, p.y);
    }
  if (!std::isfinite(min_lon) || !std::isfinite(max_lon) || !std::isfinite(min_lat) || !std::isfinite(max_lat))
    throw std::runtime_error("sơ đồ KML không có tọa độ nào");
  min_lon -= 0.001;
  min_lat -= 0.001;
  max_lon += 0.001;
  max_lat += 0.001;

  write_log("Đang trích xuất dữ liệu từ file GeoTIFF...");
  write_log("Đang trích xuất dữ liệu vùng ranh giới dự án...");

  GdalErrors errors;
  check_local_file(path);
  register_drivers_once();
  const char* const allowed[] = {"GTiff", nullptr};
  Dataset ds(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, allowed, nullptr, nullptr));
  if (!ds) throw std::runtime_error(errors.message("không mở được file GeoTIFF: " + text_excerpt(path)));
  auto* h = static_cast<GDALDatasetH>(ds.get());
  if (GDALGetRasterCount(h) < 1) throw std::runtime_error("file không có lớp dữ liệu nào");

  OGRSpatialReferenceH raster_srs_raw = GDALGetSpatialRef(h);
  if (!raster_srs_raw || OGRSpatialReference::FromHandle(raster_srs_raw)->IsEmpty()) throw std::runtime_error("file GeoTIFF không có hệ tọa độ");
  double gt[6];
  if (GDALGetGeoTransform(h, gt) != CE_None) throw std::runtime_error("file GeoTIFF không có phép biến đổi tọa độ");
  double inv[6];
  if (!GDALInvGeoTransform(gt, inv)) throw std::runtime_error("phép biến đổi tọa độ của file không khả nghịch");

  Srs raster_srs = srs_traditional(raster_srs_raw);
  Srs wgs84 = srs_traditional(nullptr);
  if (OSRImportFromEPSG(static_cast<OGRSpatialReferenceH>(wgs84.get()), 4326) != OGRERR_NONE)
    throw std::runtime_error(errors.message("không nạp được hệ tọa độ EPSG:4326"));
  OSRSetAxisMappingStrategy(static_cast<OGRSpatialReferenceH>(wgs84.get()), OAMS_TRADITIONAL_GIS_ORDER);
  Transform to_raster = make_transform(wgs84.get(), raster_srs.get(), errors);
  Transform to_wgs84 = make_transform(raster_srs.get(), wgs84.get(), errors);

  // The box's corners in the raster's system, one call each. All four are
  // taken, since the box need not stay a rectangle there.
  double left = std::numeric_limits<double>::infinity(), right = -left, bottom = left, top = -left;
  for (double lon : {min_lon, max_lon})
    for (double lat : {min_lat, max_lat}) {
      std::vector<double> x{lon}, y{lat};
      transform_points(to_raster.get(), x, y, errors);
      left = std::min(left, x[0]);
      right = std::max(right, x[0]);
      bottom = std::min(bottom, y[0]);
      top = std::max(top, y[0]);
    }

  // Only the part of the window that lies on the raster is read: cells
  // beyond the raster give no point, so they neither count against the caps
  // nor take memory (a marker far off the raster widens the box, not the read).
  const Window box = window_from_bounds(inv, left, bottom, right, top);
  const long long raster_cols = GDALGetRasterXSize(h), raster_rows = GDALGetRasterYSize(h);
  Window win;
  win.col0 = std::clamp(box.col0, 0LL, raster_cols);
  win.row0 = std::clamp(box.row0, 0LL, raster_rows);
  win.cols = std::clamp(box.col0 + box.cols, 0LL, raster_cols) - win.col0;
  win.rows = std::clamp(box.row0 + box.rows, 0LL, raster_rows) - win.row0;
  const std::string on_file = std::to_string(win.rows) + "x" + std::to_string(win.cols) + " ô nằm trên file (file có " +
                              std::to_string(raster_rows) + "x" + std::to_string(raster_cols) + " ô)";
  const std::string what_to_do = ". Hãy dùng file GeoTIFF có độ phân giải thô hơn, hoặc cắt file cho vừa khu đất.";
  if (static_cast<double>(win.rows) * static_cast<double>(win.cols) > static_cast<double>(kMaxRasterWindowCells))
    throw std::runtime_error("vùng cần đọc quá lớn: " + on_file + ", tối đa " + std::to_string(kMaxRasterWindowCells) +
                             " ô" + what_to_do);
  // Every cell becomes up to 9 points, and every point costs the build a few
  // hundred bytes more (triangulation, grids): bound the points, not only
  // the cells read.
  const double resampled = 9.0 * static_cast<double>(win.rows) * static_cast<double>(win.cols);
  if (resampled > static_cast<double>(kMaxRasterPoints))
    throw std::runtime_error("vùng cần đọc quá lớn: " + on_file + " cho " +
                             std::to_string(static_cast<long long>(resampled)) + " điểm, tối đa " +
                             std::to_string(kMaxRasterPoints) + " điểm" + what_to_do);
  if (win.rows == 0 || win.cols == 0) {
    // The raster does not reach the site.
    write_log(grid_log(0, 0));
    write_log(kNoPointsWarning);
    return;
  }

  const Grid elev = read_window(h, win, errors);
  const int h_rows = elev.rows, w_cols = elev.cols;
  std::vector<unsigned char> present(elev.values.size());
  for (size_t i = 0; i < present.size(); ++i) present[i] = !std::isnan(elev.values[i]);

  // Missing cells get stand-in values here only so that the spline can run
  // over them; they give no point below.
  Grid elev_filtered = gaussian_smooth_filled(elev);
  CubicZoom3 elev_smooth(std::move(elev_filtered));  // takes over the smoothed grid's storage
  const int rows = elev_smooth.rows(), cols = elev_smooth.cols();

  // The window's own pixel-to-map transform.
  const double wx = gt[0] + win.col0 * gt[1] + win.row0 * gt[2];
  const double wy = gt[3] + win.col0 * gt[4] + win.row0 * gt[5];

  write_log(grid_log(rows, cols));

  std::vector<int> source_col(static_cast<size_t>(cols));
  std::vector<double> pixel_x(static_cast<size_t>(cols));
  for (int c = 0; c < cols; ++c) {
    source_col[c] = nearest_cell(elev_smooth.col_position(c), w_cols);
    pixel_x[c] = 0.5 + elev_smooth.col_position(c);  // the centre of the sample's cell
  }
  // Room for every sample that falls on a present cell, so the lists grow once.
  {
    std::vector<size_t> present_per_row(static_cast<size_t>(h_rows), 0);
    for (int sr = 0; sr < h_rows; ++sr)
      for (int c = 0; c < cols; ++c) present_per_row[sr] += present[static_cast<size_t>(sr) * w_cols + source_col[c]];
    size_t room = 0;
    for (int r = 0; r < rows; ++r) room += present_per_row[nearest_cell(elev_smooth.row_position(r), h_rows)];
    out.lons.reserve(room);
    out.lats.reserve(room);
    out.alts.reserve(room);
  }
  std::vector<double> line(static_cast<size_t>(cols)), xs, ys, temp_zs;
  for (int r = 0; r < rows; ++r) {
    const int sr = nearest_cell(elev_smooth.row_position(r), h_rows);
    const unsigned char* row_present = &present[static_cast<size_t>(sr) * w_cols];
    const double py = 0.5 + elev_smooth.row_position(r);
    elev_smooth.row(r, line.data());
    xs.clear();
    ys.clear();
    temp_zs.clear();
    for (int c = 0; c < cols; ++c) {
      if (!row_present[source_col[c]]) continue;
      const double z = line[c];
      if (!kept_height(z)) continue;
      xs.push_back(wx + pixel_x[c] * gt[1] + py * gt[2]);
      ys.push_back(wy + pixel_x[c] * gt[4] + py * gt[5]);
      temp_zs.push_back(z);
    }
    if (temp_zs.empty()) continue;
    transform_points(to_wgs84.get(), xs, ys, errors);
    out.lons.insert(out.lons.end(), xs.begin(), xs.end());
    out.lats.insert(out.lats.end(), ys.begin(), ys.end());
    out.alts.insert(out.alts.end(), temp_zs.begin(), temp_zs.end());
  }

  if (out.alts.empty())
    write_log(kNoPointsWarning);
  else
    write_log("Hoàn thành! Trích xuất " + std::to_string(out.alts.size()) +
              " điểm chi tiết chuẩn hóa về EPSG:4326.");
}

}  // namespace

ElevationPoints sample_elevation_raster(const std::string& path, const std::vector<KmlFeature>& features,
                                        const LogFn& write_log) {
  ElevationPoints out;
  try {
    sample(path, features, write_log, out);
  } catch (const std::bad_alloc&) {
    out.failed = true;
    out.error = "không đủ bộ nhớ";
  } catch (const std::exception& e) {
    out.failed = true;
    out.error = e.what();
  }
  if (out.failed) write_log("LỖI đọc file TIF: " + out.error);
  return out;
}

}  // namespace lw
