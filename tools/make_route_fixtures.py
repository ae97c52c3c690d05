#!/usr/bin/python3
"""Writes tests/data/routes/route_cases.txt: small route searches computed by
the plain Python version in bench/route_search_py.py (numpy gradient, shapely
corridor, networkx A*, scipy splprep/splev), the oracle for the C++ searches.

Format, per case:
  case NAME
  grid X0 Y0 STEP ROWS COLS
  z VALUES...                 (row-major)
  poly WKT
  points X Y X Y ...
  chain R C R C ...           (or: chain none)
  path COUNT X Y Z X Y Z ...  (absent when chain is none, and for plots with
                              holes, where the route keeps to the chain
                              wherever the curve would enter a hole)
  scenario NAME COUNT X Y Z ... (the raw route of that scenario, or COUNT = -1)
  smoothed NAME COUNT X Y Z ... (the scenario's record from the ten-scenario set)
Run with Debian's python: /usr/bin/python3 tools/make_route_fixtures.py
"""
import os
import sys

import numpy as np
from shapely.geometry import Polygon

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "bench"))
import route_search_py as rs  # noqa: E402

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "routes", "route_cases.txt")


def fmt(vals):
    return " ".join(repr(float(v)) for v in vals)


def cases():
    out = []
    # Rolling terrain, a five-sided plot, three points.
    rows, cols = 51, 61
    XI, YI, _ = rs.grid_arrays(0.0, 0.0, 2.0, rows, cols, np.zeros(rows * cols))
    Z = 0.08 * XI + 6 * np.sin(XI / 45.0) * np.cos(YI / 60.0)
    poly = Polygon([(3, 1), (118, 4), (121, 70), (60, 99), (1, 80)])
    out.append(("rolling", 0.0, 0.0, rows, cols, Z, poly, [(10, 12), (105, 30), (40, 85)], True))
    # Level ground: every path of equal length ties.
    rows, cols = 30, 40
    Z = np.full((rows, cols), 12.5)
    poly = Polygon([(0, 0), (78, 0), (78, 58), (0, 58)])
    out.append(("level", 0.0, 0.0, rows, cols, Z, poly, [(5.3, 6.1), (70.2, 50.7), (20.0, 52.0)], True))
    # A tilted plane shifted off the origin.
    rows, cols = 40, 45
    XI, YI, _ = rs.grid_arrays(500.0, 1200.0, 2.0, rows, cols, np.zeros(rows * cols))
    Z = 0.1 * (XI - 500.0) + 0.05 * (YI - 1200.0) + 30.0
    poly = Polygon([(500, 1200), (588, 1200), (588, 1278), (500, 1278)])
    out.append(("plane", 500.0, 1200.0, rows, cols, Z, poly, [(505, 1205), (580, 1270)], True))
    # A plot whose waist cuts the corridor: no route.
    rows, cols = 30, 60
    Z = np.zeros((rows, cols))
    poly = Polygon([(0, 0), (50, 0), (50, 28), (64, 28), (64, 0), (118, 0), (118, 58), (0, 58)])
    out.append(("cut", 0.0, 0.0, rows, cols, Z, poly, [(20, 10), (100, 10)], False))
    # A pond 4 m wide across the corridor: the route goes round its end.
    rows, cols = 40, 60
    XI, YI, _ = rs.grid_arrays(0.0, 0.0, 2.0, rows, cols, np.zeros(rows * cols))
    Z = 0.08 * XI + 6 * np.sin(XI / 45.0) * np.cos(YI / 60.0)
    poly = Polygon([(1, 1), (117, 1), (117, 77), (1, 77)], [[(57, 10), (61, 10), (61, 70), (57, 70)]])
    out.append(("strip_pond", 0.0, 0.0, rows, cols, Z, poly, [(20, 40), (100, 40)], False))
    # An L-shaped pond across the line, its corner 11 m beside it: the chain
    # turns round the corner, and the smoothed curve would cut it.
    poly = Polygon([(1, 1), (117, 1), (117, 77), (1, 77)],
                   [[(50, 45), (90, 45), (90, 52), (57, 52), (57, 75), (50, 75)]])
    out.append(("ell_pond", 0.0, 0.0, rows, cols, Z, poly, [(60, 60), (100, 20)], False))
    return out


def main():
    lines = []
    for name, x0, y0, rows, cols, Z, poly, pts, scen in cases():
        XI, YI, ZI = rs.grid_arrays(x0, y0, 2.0, rows, cols, Z)
        lines.append(f"case {name}")
        lines.append(f"grid {x0!r} {y0!r} 2.0 {rows} {cols}")
        lines.append("z " + fmt(ZI.ravel()))
        lines.append("poly " + poly.wkt)
        lines.append("points " + fmt([v for p in pts for v in p]))
        res, chain = rs.calculate_contour_path(pts, XI, YI, ZI, poly)
        if res is None:
            lines.append("chain none")
        else:
            lines.append("chain " + " ".join(f"{r} {c}" for r, c in chain))
            path = res[0]["path"]
            if not poly.interiors:
                lines.append(f"path {len(path)} " + fmt([v for p in path for v in p]))
        if scen:
            for cfg in rs.SCENARIOS:
                raw = rs.calculate_optimal_paths_v2(pts, XI, YI, ZI, poly, cfg)
                if raw is None:
                    lines.append(f"scenario {cfg['name']} -1")
                else:
                    lines.append(f"scenario {cfg['name']} {len(raw)} " + fmt([v for p in raw for v in p]))
            for rec in rs.generate_10_scenarios(pts, XI, YI, ZI, poly):
                lines.append(f"smoothed {rec['name']} {len(rec['path'])} " + fmt([v for p in rec["path"] for v in p]))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", os.path.normpath(OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
