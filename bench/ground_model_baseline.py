#!/usr/bin/env python3
"""Baseline of ground_model_bench: scipy griddata, linear then nearest fill,
100 000 samples onto a 1000 x 1000 grid (same samples and grid)."""
import time
import numpy as np
from scipy.interpolate import griddata
from scipy.spatial import Delaunay

rng = np.random.default_rng(7)
xy = rng.uniform(0.0, 1000.0, size=(100000, 2))
z = 100.0 + 20.0 * np.sin(xy[:, 0] / 90.0) * np.cos(xy[:, 1] / 70.0) + 0.02 * xy[:, 0]
g = -10.0 + np.arange(1000) * 1.018
X, Y = np.meshgrid(g, g)
best = None
for _ in range(3):
    t0 = time.perf_counter()
    zi = griddata(xy, z, (X, Y), method="linear")
    miss = np.isnan(zi)
    if miss.any():
        zi[miss] = griddata(xy, z, (X[miss], Y[miss]), method="nearest")
    t = time.perf_counter() - t0
    best = t if best is None else min(best, t)
print(f"scipy griddata linear+nearest 100k -> 1000x1000: {best * 1000:.1f} ms (best of 3), grid {zi.shape}, "
      f"filled {int(miss.sum())}")

tri_best = None
for _ in range(3):
    t0 = time.perf_counter()
    Delaunay(xy)
    t = time.perf_counter() - t0
    tri_best = t if tri_best is None else min(tri_best, t)
print(f"  of which scipy.spatial.Delaunay of the 100k samples alone: {tri_best * 1000:.1f} ms (best of 3)")
