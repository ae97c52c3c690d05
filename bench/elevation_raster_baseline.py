#!/usr/bin/python3
"""Baseline for elevation_raster_bench, pair by pair beside it: scipy's
Gaussian smoothing (sigma 1, truncate 4, reflect) and cubic zoom by 3 (order
3, grid_mode False) of a 2000 x 2000 grid of the same synthetic terrain.
The whole GeoTIFF window sampling (ours only) follows."""
import os
import statistics
import sys

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402

N = 2000
r = np.arange(N)[:, None]
c = np.arange(N)[None, :]
grid = (550.0 + 200.0 * np.sin(r * 0.013) * np.cos(c * 0.011) + 120.0 * np.sin((r + 2 * c) * 0.031)
        + 30.0 * np.cos(r * 0.17 + c * 0.05))


def scipy_smooth_zoom():
    smooth = ndimage.gaussian_filter(grid, sigma=1.0, truncate=4.0, mode="reflect")
    return ndimage.zoom(smooth, 3, order=3, grid_mode=False)


ours, base = [], []
for _ in range(pairs.PAIRS):
    ours.append(pairs.run_ours("elevation_raster_bench", "BM_SmoothAndZoom")["BM_SmoothAndZoom/iterations:3"])
    ms, dense = pairs.timed(scipy_smooth_zoom)
    base.append(ms)
pairs.report(f"smoothing and zoom x3, {N}x{N} -> {dense.shape[0]}x{dense.shape[1]}", ours,
             {"scipy gaussian_filter + zoom": base})
rest = [pairs.run_ours("elevation_raster_bench", "BM_SampleGeoTiffWindow|BM_FillMostlyMissing")
        for _ in range(pairs.PAIRS)]
for name in rest[0]:
    times = [t[name] for t in rest]
    print(f"    {name} (ours only): {min(times):.1f} / {statistics.median(times):.1f} ms (min / median of {len(times)})")
