#!/usr/bin/python3
"""Baseline for step1_grid_bench: the same 100 ha, 2 000-vertex plot and the
same 2 m grid nodes, kept by shapely's prepared `contains` one node at a time
(and, for reference, shapely.vectorized.contains over the whole mesh)."""
import math
import time

import numpy as np
from shapely.geometry import Point, Polygon
from shapely.prepared import prep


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
    xs = ax + np.arange(nx) * step_lon
    ys = ay + np.arange(ny) * step_lat
    return xs, ys


def prepared_loop(poly, xs, ys):
    pp = prep(poly)
    kept = []
    for y in ys:
        for x in xs:
            if pp.contains(Point(x, y)):
                kept.append((x, y))
    return kept


def vectorized(poly, xs, ys):
    from shapely import vectorized as sv
    gx, gy = np.meshgrid(xs, ys)
    gx, gy = gx.ravel(), gy.ravel()
    mask = sv.contains(poly, gx, gy)
    return gx[mask], gy[mask]


def timed(fn, repeat):
    best = float("inf")
    out = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t0)
    return best, out


poly = Polygon(plot_ring())
area_ha = poly.area * 111132.0 * 111320.0 * math.cos(math.radians(11.2)) / 10000.0
xs, ys = nodes(poly, 2.0)
t_loop, kept = timed(lambda: prepared_loop(poly, xs, ys), 2)
t_vec, (kx, _) = timed(lambda: vectorized(poly, xs, ys), 3)
print("plot %.1f ha, %d vertices, %d grid nodes" % (area_ha, len(poly.exterior.coords) - 1, len(xs) * len(ys)))
print("shapely prepared contains loop   %10.1f ms   grid_nodes_kept=%d" % (t_loop * 1000, len(kept)))
print("shapely.vectorized.contains      %10.1f ms   grid_nodes_kept=%d" % (t_vec * 1000, len(kx)))
