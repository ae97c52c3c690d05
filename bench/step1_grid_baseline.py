#!/usr/bin/python3
"""Baseline for step1_grid_bench, pair by pair beside it: the same 100 ha,
2 000-vertex plot and the same 2 m grid nodes, kept by shapely's vectorised
containment over the whole mesh (shapely.vectorized.contains; Debian 12
ships shapely 1.8, where this is the vectorised form)."""
import math
import os
import sys

import numpy as np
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


poly = Polygon(plot_ring())
xs, ys = nodes(poly, 2.0)
ours, base = [], []
kept = 0
for _ in range(pairs.PAIRS):
    ours.append(pairs.run_ours("step1_grid_bench", "BM_GridSample_Sweep")["BM_GridSample_Sweep"])
    ms, (kx, _) = pairs.timed(lambda: vectorised(poly, xs, ys))
    base.append(ms)
    kept = len(kx)
pairs.report(f"Step 1 grid, 100 ha plot of 2 000 vertices, {len(xs) * len(ys)} nodes at 2 m "
             f"(shapely keeps {kept})", ours, {"shapely.vectorized.contains": base})
