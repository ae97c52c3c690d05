#!/usr/bin/python3
"""Baseline for planting_rows_bench: the same 200 ha, 2 000-vertex plot, rows
at 0.5 m spacing, bearing 30 degrees, 1.5 m border offset, laid with shapely
(Debian's shapely 1.8): the plot and its inset rotated about the centroid,
all sweep lines cut in one vectorised call (one MultiLineString intersected
with the inset), pieces under 0.2 m dropped, pieces rotated back with numpy.
For reference, the plain loop of one intersection per line is timed too."""
import math
import statistics
import time

import numpy as np
from shapely import affinity
from shapely.geometry import LineString, MultiLineString, Polygon

ANGLE, SPACING, OFFSET, FIRST = 30.0, 0.5, 1.5, 2.0


def plot_ring():
    n = 2000
    r_m = 794.5
    ring = []
    for i in range(n):
        t = 2.0 * math.pi * i / n
        r = r_m * (1.0 + 0.12 * math.sin(7.0 * t) + 0.05 * math.cos(23.0 * t))
        ring.append((5000.0 + r * math.cos(t), 3000.0 + r * math.sin(t)))
    ring.append(ring[0])
    return ring


def frame(poly, inset):
    center = poly.centroid
    rot = affinity.rotate(poly, -ANGLE, origin=center)
    rot_inset = affinity.rotate(inset, -ANGLE, origin=center)
    minx, miny, maxx, maxy = rot.bounds
    start_y = miny + OFFSET + FIRST
    num_steps = int((maxy - miny) / SPACING) + 5
    ys = start_y + np.arange(num_steps) * SPACING
    return center, rot_inset, minx, maxx, ys


def back(center, pieces):
    """Rotates the kept pieces back into the plan; returns their end points and total length."""
    a = math.radians(ANGLE)
    c, s = math.cos(a), math.sin(a)
    pts = np.array([p.coords[0] + p.coords[-1] for p in pieces]).reshape(-1, 2)
    x, y = pts[:, 0] - center.x, pts[:, 1] - center.y
    plan = np.column_stack([c * x - s * y + center.x, s * x + c * y + center.y]).reshape(-1, 4)
    lengths = np.hypot(plan[:, 2] - plan[:, 0], plan[:, 3] - plan[:, 1])
    return plan, float(lengths.sum())


def vectorised(poly):
    inset = poly.buffer(-OFFSET, 16)
    center, rot_inset, minx, maxx, ys = frame(poly, inset)
    lines = MultiLineString([((minx - 10, y), (maxx + 10, y)) for y in ys])
    cut = lines.intersection(rot_inset)
    parts = list(getattr(cut, "geoms", [cut]))
    pieces = [p for p in parts if p.geom_type == "LineString" and p.length >= 0.2]
    plan, total = back(center, pieces)
    return len(plan), total


def per_line(poly):
    inset = poly.buffer(-OFFSET, 16)
    center, rot_inset, minx, maxx, ys = frame(poly, inset)
    pieces = []
    for y in ys:
        cut = LineString([(minx - 10, y), (maxx + 10, y)]).intersection(rot_inset)
        if cut.is_empty:
            continue
        for p in getattr(cut, "geoms", [cut]):
            if p.geom_type == "LineString" and p.length >= 0.2:
                pieces.append(p)
    plan, total = back(center, pieces)
    return len(plan), total


def timed(fn, repeat):
    times, out = [], None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return min(times), statistics.median(times), out


poly = Polygon(plot_ring())
print("plot %.1f ha, %d vertices" % (poly.area / 10000.0, len(poly.exterior.coords) - 1))
for name, fn, repeat in [("shapely one-call MultiLineString cut", vectorised, 7), ("shapely loop, one cut per line", per_line, 3)]:
    lo, med, (rows, total) = timed(lambda: fn(poly), repeat)
    print("%-40s min %8.1f ms  median %8.1f ms   rows=%d total_len_m=%.1f" % (name, lo * 1000, med * 1000, rows, total))
