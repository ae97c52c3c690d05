#!/usr/bin/python3
"""Baseline for step1_grid_bench, pair by pair beside it: the same 100 ha,
2 000-vertex plot and the same 2 m grid nodes, kept by
  - GDAL's RasterizeLayer into an in-memory raster whose pixel centres are
    the grid nodes (a node is kept when its pixel centre is inside) - the
    headline peer;
  - shapely's vectorised containment over the whole mesh
    (shapely.vectorized.contains; Debian 12 ships shapely 1.8, where this is
    the vectorised form).
Both give the kept nodes' coordinates, as ours does. Outside the timed
section both sets of nodes must equal ours (written by the benchmark
binary)."""
import math
import os
import sys
import tempfile

import numpy as np
from osgeo import gdal, ogr
from shapely import vectorized
from shapely.geometry import Polygon

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402


def plot_ring():
    n = 2000
    lon0, lat0 = 106.65, 11.2
    r_m = 555.0
    ring = []
    for i in range(n):
        t = 2.0 * math.pi * i / n
        r = r_m * (1.0 + 0.12 * math.sin(7.0 * t) + 0.05 * math.cos(23.0 * t))
        dx, dy = r * math.cos(t), r * math.sin(t)
        ring.append((lon0 + dx / (111320.0 * math.cos(lat0 * math.pi / 180.0)), lat0 + dy / 111132.0))
    ring.append(ring[0])
    return ring


def nodes(poly, step_m):
    lat_center = poly.centroid.y
    step_lat = step_m / 111132.0
    step_lon = step_m / (111320.0 * math.cos(lat_center * (math.pi / 180.0)))
    minx, miny, maxx, maxy = poly.bounds
    ax, ay = minx - step_lon, miny - step_lat
    nx = max(0, math.ceil((maxx + step_lon - ax) / step_lon))
    ny = max(0, math.ceil((maxy + step_lat - ay) / step_lat))
    return ax + np.arange(nx) * step_lon, ay + np.arange(ny) * step_lat


def vectorised(poly, xs, ys):
    gx, gy = np.meshgrid(xs, ys)
    gx, gy = gx.ravel(), gy.ravel()
    mask = vectorized.contains(poly, gx, gy)
    return gx[mask], gy[mask]


def rasterized(wkb, xs, ys):
    sx, sy = xs[1] - xs[0], ys[1] - ys[0]
    ds = gdal.GetDriverByName("MEM").Create("", len(xs), len(ys), 1, gdal.GDT_Byte)
    ds.SetGeoTransform([xs[0] - sx / 2, sx, 0.0, ys[0] - sy / 2, 0.0, sy])
    src = ogr.GetDriverByName("Memory").CreateDataSource("plot")
    layer = src.CreateLayer("plot", geom_type=ogr.wkbPolygon)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetGeometry(ogr.CreateGeometryFromWkb(wkb))
    layer.CreateFeature(feature)
    gdal.PushErrorHandler("CPLQuietErrorHandler")  # neither side has a spatial reference: the same frame
    gdal.RasterizeLayer(ds, [1], layer, burn_values=[1])
    gdal.PopErrorHandler()
    rows, cols = np.nonzero(ds.GetRasterBand(1).ReadAsArray())
    return xs[cols], ys[rows]


def as_nodes(px, py, xs, ys):
    """Set of (row, column) of kept nodes given by their coordinates."""
    cols = np.rint((px - xs[0]) / (xs[1] - xs[0])).astype(np.int64)
    rows = np.rint((py - ys[0]) / (ys[1] - ys[0])).astype(np.int64)
    return set(zip(rows.tolist(), cols.tolist()))


gdal.UseExceptions()
poly = Polygon(plot_ring())
wkb = poly.wkb
xs, ys = nodes(poly, 2.0)
ours_file = os.path.join(tempfile.mkdtemp(prefix="lw_step1_"), "nodes.bin")
ours, t_gdal, t_shapely = [], [], []
for _ in range(pairs.PAIRS):
    ours.append(pairs.run_ours("step1_grid_bench", "BM_GridSample_Sweep", {"LW_STEP1_NODES_OUT": ours_file})
                ["BM_GridSample_Sweep"])
    ms, (gx, gy) = pairs.timed(lambda: rasterized(wkb, xs, ys))
    t_gdal.append(ms)
    ms, (kx, ky) = pairs.timed(lambda: vectorised(poly, xs, ys))
    t_shapely.append(ms)

# The check, outside the timed section.
mine = np.fromfile(ours_file, dtype=np.float64).reshape(-1, 2)
ours_nodes = as_nodes(mine[:, 0], mine[:, 1], xs, ys)
gdal_nodes = as_nodes(gx, gy, xs, ys)
shapely_nodes = as_nodes(kx, ky, xs, ys)
pairs.report(f"Step 1 grid, 100 ha plot of 2 000 vertices, {len(xs) * len(ys)} nodes at 2 m: ours keeps "
             f"{len(ours_nodes)}, GDAL {len(gdal_nodes)} "
             f"({'the same nodes' if gdal_nodes == ours_nodes else 'DIFFERENT nodes'}), shapely {len(shapely_nodes)} "
             f"({'the same nodes' if shapely_nodes == ours_nodes else 'DIFFERENT nodes'})",
             ours, {"GDAL RasterizeLayer": t_gdal, "shapely.vectorized.contains": t_shapely})
if gdal_nodes != ours_nodes or shapely_nodes != ours_nodes:
    pairs.fail(f"{len(gdal_nodes ^ ours_nodes)} nodes differ from GDAL's, "
               f"{len(shapely_nodes ^ ours_nodes)} from shapely's")
