#pragma once
// Sampling an elevation raster (GeoTIFF) over the whole site: the window
// around every feature is read, smoothed, resampled three times denser and
// turned back into WGS 84 points.
#include <cstdint>
#include <string>
#include <vector>

#include "site_input/elevation_points.h"
#include "site_input/kml_feature.h"

namespace lw {

// The largest raster window, in cells, that one sampling reads (the part of
// the site's box that lies on the raster).
inline constexpr std::int64_t kMaxRasterWindowCells = 50'000'000;
// The most points one sampling may make (nine per cell of the window).
inline constexpr std::int64_t kMaxRasterPoints = kMaxElevationPoints;

// Reads band 1 of the GeoTIFF at `path` over the box around all `features`
// (selected or not) widened by 0.001 degree on every side, as far as that box
// lies on the raster: the part beyond it gives no point and is not read, and
// the caps above count only the part read. No-data cells and cells whose
// height the filter below refuses (infinities included) are missing: they
// take no part in the smoothing of their neighbours and give no point. Each cell of the x3 grid stands at its
// own centre. Heights outside (-1000, 10000) are dropped. Points come row by
// row from the top, each row from left to right.
//
// Only local GeoTIFF files are opened (no network or virtual file systems).
// Logs its progress; any failure is logged as "LỖI đọc file TIF: " + reason
// and ends the sampling with the whole rows read so far. Never throws.
ElevationPoints sample_elevation_raster(const std::string& path, const std::vector<KmlFeature>& features,
                                        const LogFn& write_log);

}  // namespace lw
