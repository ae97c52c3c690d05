#!/usr/bin/python3
"""Baseline of bench/routes_bench.cpp: the same searches in plain Python
(bench/route_search_py.py). The large cases take long; set
LW_ROUTES_BASELINE_MAX (metres, default 1000) and LW_ROUTES_BASELINE_MIN
(default 0) to bound the plot sizes, and LW_ROUTES_BASELINE_SCENARIOS=0 to
skip the scenario set, or LW_ROUTES_BASELINE_SCENARIOS=N to run the first N
scenarios (default 1: each scenario builds its own graph and takes about as
long as the next, so the set takes about ten times as long; 10 runs it all)."""
import os
import resource
import sys
import time

import numpy as np
from shapely.geometry import Polygon

sys.path.insert(0, os.path.dirname(__file__))
import route_search_py as rs  # noqa: E402


def plot(side):
    n = int(side / 2.0) + 1
    XI, YI, _ = rs.grid_arrays(0.0, 0.0, 2.0, n, n, np.zeros(n * n))
    ZI = 0.08 * XI + 6 * np.sin(XI / 45.0) * np.cos(YI / 60.0)
    poly = Polygon([(0, 0), (side, 0), (side, side), (0, side)])
    pts = [(0.1 * side, 0.1 * side), (0.3 * side, 0.9 * side), (0.5 * side, 0.1 * side),
           (0.7 * side, 0.9 * side), (0.9 * side, 0.1 * side)]
    return XI, YI, ZI, poly, pts


def main():
    limit = float(os.environ.get("LW_ROUTES_BASELINE_MAX", "1000"))
    low = float(os.environ.get("LW_ROUTES_BASELINE_MIN", "0"))
    for side in (250, 500, 1000, 2000):
        if side < low:
            continue
        if side > limit:
            print(f"contour_route/{side}: skipped (LW_ROUTES_BASELINE_MAX={limit:g})")
            continue
        XI, YI, ZI, poly, pts = plot(side)
        t = time.perf_counter()
        res, chain = rs.calculate_contour_path(pts, XI, YI, ZI, poly)
        dt = time.perf_counter() - t
        n = len(res[0]["path"]) if res else 0
        print(f"contour_route/{side}: {dt * 1000:.0f} ms, route_points={n}", flush=True)
    count = int(os.environ.get("LW_ROUTES_BASELINE_SCENARIOS", "1"))
    if count > 0:
        XI, YI, ZI, poly, pts = plot(1000)
        t = time.perf_counter()
        saved = rs.SCENARIOS[:]
        rs.SCENARIOS[:] = saved[:count]
        try:
            out = rs.generate_10_scenarios(pts, XI, YI, ZI, poly)
        finally:
            rs.SCENARIOS[:] = saved
        dt = time.perf_counter() - t
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"scenarios/1000 ({count} of 10): {dt * 1000:.0f} ms, routes={len(out)}, peak_rss_MB={peak:.0f}",
              flush=True)


if __name__ == "__main__":
    main()
