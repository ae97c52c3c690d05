#!/usr/bin/python3
"""Writes tests/data/routes/spline_cases.txt: parametric smoothing-spline
fits computed by scipy.interpolate.splprep / splev, used as an independent
oracle for the route smoothing spline.

Format, one case after another:
  case NAME DIMS M S IER FP
  x VALUES...            (one line per dimension, M values)
  knots N VALUES...
  eval COUNT             (parameters are j / (COUNT - 1); 5 M up to 300 points)
  y VALUES...            (one line per dimension, COUNT values)
Run with Debian's python: /usr/bin/python3 tools/make_spline_fixtures.py
"""
import os
import sys

import numpy as np
from scipy.interpolate import splprep, splev

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "routes", "spline_cases.txt")


def grid_chain(rng, m, step=2.0):
    """A chain of 2 m grid nodes in the manner of a route: moves of up to
    three steps, heights from a smooth terrain."""
    pts = [(0.0, 0.0)]
    dirs = [(1, 0), (1, 1), (0, 1), (2, 1), (1, 2), (3, 1), (1, -1), (2, -1)]
    heading = 0
    for _ in range(m - 1):
        if rng.random() < 0.15:
            heading = int(rng.integers(len(dirs)))
        dc, dr = dirs[heading]
        x, y = pts[-1]
        pts.append((x + step * dc, y + step * dr))
    xs = np.array([p[0] for p in pts])
    ys = np.array([p[1] for p in pts])
    zs = 0.08 * xs + 6 * np.sin(xs / 45.0) * np.cos(ys / 60.0)
    return [xs, ys, zs]


def cases():
    rng = np.random.default_rng(20261217)
    out = []
    # Straight 3-D lines: the cubic polynomial fits within s.
    for m in (4, 10, 50):
        t = np.linspace(0.0, 1.0, m) ** 1.3
        out.append((f"straight_{m}", [3 + 40 * t, -2 + 25 * t, 100 + 4 * t], 10.0))
    # Noisy curves of many lengths and smoothing factors.
    for m, s in ((4, 0.01), (5, 0.5), (8, 3.0), (12, 3.0), (25, 10.0), (40, 0.5), (120, 3.0),
                 (120, 10.0), (300, 10.0), (300, 100.0), (700, 10.0), (2000, 10.0), (2000, 3.0)):
        t = np.linspace(0.0, 4.0 * np.pi, m)
        noise = rng.normal(0.0, 0.6, (3, m))
        x = 30 * np.cos(t / 2) + 2 * t + noise[0]
        y = 20 * np.sin(t) + noise[1]
        z = 5 * np.sin(t / 3) + 0.3 * noise[2]
        out.append((f"noisy_{m}_s{s:g}", [x, y, z], s))
    # Closed-looking loops: the end comes back near the start.
    for m, s in ((60, 3.0), (200, 10.0), (500, 1.0)):
        t = np.linspace(0.0, 2.0 * np.pi * 0.97, m)
        r = 50 + 3 * np.sin(5 * t) + rng.normal(0.0, 0.2, m)
        out.append((f"loop_{m}_s{s:g}", [r * np.cos(t), r * np.sin(t), 2 * np.cos(t) + rng.normal(0, 0.1, m)], s))
    # Route-like chains of grid nodes.
    for m, s in ((57, 10.0), (300, 10.0), (1500, 10.0), (300, 3.0)):
        out.append((f"chain_{m}_s{s:g}", grid_chain(rng, m), s))
    # Two-dimensional curve.
    t = np.linspace(0, 3, 30)
    out.append(("plane_30_s2", [10 * t + rng.normal(0, 0.5, 30), t ** 2 * 4 + rng.normal(0, 0.5, 30)], 2.0))
    return out


def fmt(vals):
    return " ".join(repr(float(v)) for v in vals)


def main():
    lines = []
    for name, coords, s in cases():
        coords = [np.asarray(c, dtype=float) for c in coords]
        m = len(coords[0])
        (tck, u), fp, ier, msg = splprep(coords, s=s, full_output=1, quiet=1)
        t, c, k = tck
        count = 5 * m if m <= 300 else 1001  # keeps the file small
        uf = np.linspace(0.0, 1.0, count)
        ys = splev(uf, tck)
        lines.append(f"case {name} {len(coords)} {m} {s!r} {ier} {float(fp)!r}")
        for cd in coords:
            lines.append("x " + fmt(cd))
        lines.append(f"knots {len(t)} " + fmt(t))
        lines.append(f"eval {count}")
        for yd in ys:
            lines.append("y " + fmt(yd))
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", os.path.normpath(OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
