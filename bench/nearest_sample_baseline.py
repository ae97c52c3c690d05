#!/usr/bin/env python3
"""Baseline of nearest_sample_bench: scipy cKDTree over the same 810 000
raster-like samples, the same 2 m query grids of a 1 km plot inside, half
outside and 2 km outside the samples."""
import time
import numpy as np
from scipy.spatial import cKDTree

rng = np.random.default_rng(3)
i, j = np.meshgrid(np.arange(900), np.arange(900))
xy = np.column_stack([(i * 6.0).ravel(), (j * 6.0).ravel()]) + rng.uniform(-0.01, 0.01, size=(810000, 2))
t0 = time.perf_counter()
tree = cKDTree(xy)
print(f"cKDTree build 810k: {(time.perf_counter() - t0) * 1000:.1f} ms")
g = np.arange(501) * 2.0
for name, x0, y0 in [("plot_inside", 2000.0, 2000.0), ("plot_half_outside", -500.0, 2000.0),
                     ("plot_2km_outside", -3000.0, 2000.0)]:
    X, Y = np.meshgrid(x0 + g, y0 + g)
    q = np.column_stack([X.ravel(), Y.ravel()])
    best = None
    for _ in range(3):
        t0 = time.perf_counter()
        tree.query(q)
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    print(f"cKDTree query {name} ({len(q)} queries, one thread): {best * 1000:.1f} ms (best of 3)")
