#!/usr/bin/python3
"""Baseline of contour_bench, pair by pair beside it: GDAL's contour
generator (gdal.ContourGenerateEx, fixed levels, into an in-memory layer) on
the same 1000 x 1000 grid (pixel centres on the grid nodes) at the same 100
levels - the headline peer; contourpy (the engine under matplotlib's
contour, lines only, no plotting) and matplotlib's contour (off screen) as
second lines. Outside the timed section the total length of every level
from GDAL and contourpy must equal ours (and GDAL's line counts are printed
beside ours)."""
import math
import os
import sys
import tempfile

import contourpy
import matplotlib
import numpy as np
from osgeo import gdal, ogr

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402

gdal.UseExceptions()
j, i = np.mgrid[0:1000, 0:1000].astype(float)
Z = 100.0 + 20.0 * np.sin(i / 90.0) * np.cos(j / 70.0) + 0.02 * i
levels = 80.0 + np.arange(100) * 0.6


def grid_band():
    ds = gdal.GetDriverByName("MEM").Create("", 1000, 1000, 1, gdal.GDT_Float64)
    ds.SetGeoTransform([-0.5, 1.0, 0.0, -0.5, 0.0, 1.0])  # pixel (c, r) centred on node (c, r)
    ds.GetRasterBand(1).WriteArray(Z)
    return ds


def with_gdal(ds):
    out = ogr.GetDriverByName("Memory").CreateDataSource("contours")
    layer = out.CreateLayer("contour", geom_type=ogr.wkbLineString)
    layer.CreateField(ogr.FieldDefn("id", ogr.OFTInteger))
    layer.CreateField(ogr.FieldDefn("elev", ogr.OFTReal))
    gdal.ContourGenerateEx(ds.GetRasterBand(1), layer,
                           options=["FIXED_LEVELS=" + ",".join(repr(float(v)) for v in levels),
                                    "ID_FIELD=0", "ELEV_FIELD=1"])
    return out, layer


def gdal_per_level(layer):
    """Line count and length per level. GDAL carries a line that meets the
    raster's edge on by half a pixel to the pixel's outer edge; only the part
    over the grid nodes' box is measured."""
    box = ogr.CreateGeometryFromWkt("POLYGON ((0 0, 999 0, 999 999, 0 999, 0 0))")
    per = {}
    layer.ResetReading()
    for f in layer:
        lv = f.GetField(1)
        n, length = per.get(lv, (0, 0.0))
        per[lv] = (n + 1, length + f.GetGeometryRef().Intersection(box).Length())
    return per


def with_contourpy():
    gen = contourpy.contour_generator(i, j, Z, name="serial", corner_mask=True,
                                      line_type=contourpy.LineType.Separate)
    return [gen.lines(lv) for lv in levels]


def with_matplotlib():
    fig, ax = plt.subplots()
    cs = ax.contour(i, j, Z, levels=levels)
    segs = cs.allsegs
    plt.close(fig)
    return segs


def line_length(xy):
    return float(np.hypot(np.diff(xy[:, 0]), np.diff(xy[:, 1])).sum())


ds = grid_band()
ours_file = os.path.join(tempfile.mkdtemp(prefix="lw_contours_"), "ours.txt")
ours, t_gdal, t_cp, t_mpl = [], [], [], []
for _ in range(pairs.PAIRS):
    ours.append(pairs.run_ours("contour_bench", "BM_Trace100Levels", {"LW_CONTOUR_OUT": ours_file})
                ["BM_Trace100Levels1000x1000"])
    ms, (gdal_ds, gdal_layer) = pairs.timed(lambda: with_gdal(ds))
    t_gdal.append(ms)
    ms, cp = pairs.timed(with_contourpy)
    t_cp.append(ms)
    ms, mpl = pairs.timed(with_matplotlib)
    t_mpl.append(ms)

# The check, outside the timed section.
with open(ours_file) as f:
    mine = [(float(a), int(b), float(c)) for a, b, c in (line.split() for line in f)]
per_gdal = gdal_per_level(gdal_layer)
bad = []
our_lines = sum(n for _, n, _ in mine)
gdal_lines = sum(n for n, _ in per_gdal.values())
cp_lines = sum(len(s) for s in cp)
for k, (lv, n, length) in enumerate(mine):
    g_n, g_len = per_gdal.get(lv, (0, 0.0))
    cp_len = sum(line_length(xy) for xy in cp[k])
    if not math.isclose(length, g_len, rel_tol=1e-9, abs_tol=1e-9):
        bad.append(f"GDAL at {lv:g}: {g_len:.9f} m against our {length:.9f} m")
    if not math.isclose(length, cp_len, rel_tol=1e-9, abs_tol=1e-9):
        bad.append(f"contourpy at {lv:g}: {cp_len:.9f} m against our {length:.9f} m")
pairs.report(f"contours, 100 levels on 1000 x 1000: lines ours {our_lines}, GDAL {gdal_lines}, contourpy {cp_lines}, "
             f"matplotlib {sum(len(s) for s in mpl)}; length of every level "
             f"{'the same from GDAL and contourpy' if not bad else 'DIFFERENT'}",
             ours, {"GDAL ContourGenerateEx": t_gdal, "contourpy (no plotting)": t_cp, "matplotlib contour": t_mpl})
if bad:
    pairs.fail("; ".join(bad[:5]) + (f" (and {len(bad) - 5} more)" if len(bad) > 5 else ""))
