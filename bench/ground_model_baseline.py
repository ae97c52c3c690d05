#!/usr/bin/python3
"""Baseline of ground_model_bench, pair by pair beside it: scipy's griddata,
linear then the nearest sample where that leaves a gap, 100 000 samples onto
a 1000 x 1000 grid (the same samples and grid); and scipy.spatial.Delaunay of
the samples beside our triangulation alone. The limit line, run by the
benchmark binary in the same pair: CGAL's Delaunay triangulation of the same
points alone, nothing else; the binary checks its vertex count, and that our
grid comes out filled, before the times count."""
import os
import sys

import numpy as np
from scipy.interpolate import griddata
from scipy.spatial import Delaunay

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402

# The benchmark binary draws its samples from its own generator; these are
# the same kind and count (uniform over 1000 x 1000 m, the same surface).
rng = np.random.default_rng(7)
xy = rng.uniform(0.0, 1000.0, size=(100000, 2))
z = 100.0 + 20.0 * np.sin(xy[:, 0] / 90.0) * np.cos(xy[:, 1] / 70.0) + 0.02 * xy[:, 0]
g = -10.0 + np.arange(1000) * 1.018
X, Y = np.meshgrid(g, g)


def griddata_fill():
    zi = griddata(xy, z, (X, Y), method="linear")
    miss = np.isnan(zi)
    if miss.any():
        zi[miss] = griddata(xy, z, (X[miss], Y[miss]), method="nearest")
    return zi


ours, base, ours_tri, base_tri, cgal = [], [], [], [], []
for _ in range(pairs.PAIRS):
    t = pairs.run_ours("ground_model_bench", "BM_Grid1000x1000From100k|BM_Triangulate100k|BM_CgalTriangulationAlone")
    ours.append(t["BM_Grid1000x1000From100k"])
    ours_tri.append(t["BM_Triangulate100k"])
    cgal.append(t["BM_CgalTriangulationAlone100k"])
    ms, zi = pairs.timed(griddata_fill)
    base.append(ms)
    ms, _ = pairs.timed(lambda: Delaunay(xy))
    base_tri.append(ms)
pairs.report(f"ground model, 100 000 samples -> 1000 x 1000 grid, triangulation included "
             f"(griddata left {int(np.isnan(griddata(xy, z, (X[:1], Y[:1]), method='linear')).sum())} "
             f"nodes of the first row to the nearest fill)", ours,
             {"CGAL triangulation alone (limit)": cgal, "scipy griddata linear+nearest": base})
pairs.report("  of which our triangulation of the 100 000 samples alone", ours_tri,
             {"CGAL triangulation alone (limit)": cgal, "scipy.spatial.Delaunay": base_tri})
reused = pairs.run_ours("ground_model_bench", "BM_GridFill1000x1000Reused")["BM_GridFill1000x1000Reused"]
print(f"  grid fill alone, model and grid storage kept across calls (a run's later features): {reused:.1f} ms")
