#!/usr/bin/python3
"""Baseline for elevation_raster_bench: scipy's Gaussian smoothing (sigma 1,
truncate 4, reflect) and cubic zoom by 3 (order 3, grid_mode False) of a
2000 x 2000 grid of the same synthetic terrain, timed the same way."""
import time

import numpy as np
from scipy import ndimage

N = 2000
r = np.arange(N)[:, None]
c = np.arange(N)[None, :]
grid = (550.0 + 200.0 * np.sin(r * 0.013) * np.cos(c * 0.011) + 120.0 * np.sin((r + 2 * c) * 0.031)
        + 30.0 * np.cos(r * 0.17 + c * 0.05))

times = []
for _ in range(3):
    t0 = time.perf_counter()
    smooth = ndimage.gaussian_filter(grid, sigma=1.0, truncate=4.0, mode="reflect")
    dense = ndimage.zoom(smooth, 3, order=3, grid_mode=False)
    times.append(time.perf_counter() - t0)
print("scipy gaussian_filter + zoom x3, %dx%d -> %dx%d: mean %.0f ms, min %.0f ms over %d runs"
      % (N, N, dense.shape[0], dense.shape[1], 1000 * np.mean(times), 1000 * min(times), len(times)))
