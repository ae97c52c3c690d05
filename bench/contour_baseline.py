#!/usr/bin/env python3
"""Baseline of contour_bench: matplotlib's contour (off screen) of the same
1000 x 1000 grid at the same 100 levels, lines collected per level."""
import time
import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

j, i = np.mgrid[0:1000, 0:1000].astype(float)
Z = 100.0 + 20.0 * np.sin(i / 90.0) * np.cos(j / 70.0) + 0.02 * i
levels = 80.0 + np.arange(100) * 0.6
best = None
for _ in range(3):
    fig, ax = plt.subplots()
    t0 = time.perf_counter()
    cs = ax.contour(i, j, Z, levels=levels)
    segs = cs.allsegs
    t = time.perf_counter() - t0
    plt.close(fig)
    best = t if best is None else min(best, t)
lines = sum(len(s) for s in segs)
points = sum(len(l) for s in segs for l in s)
print(f"matplotlib contour 100 levels on 1000x1000: {best * 1000:.1f} ms (best of 3), lines {lines}, points {points}")
