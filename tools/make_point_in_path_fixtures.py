#!/usr/bin/env python3
"""Writes tests/data/contour/point_in_path.txt: outlines whose edges run along
grid lines or through grid nodes, with the nodes that matplotlib's
point-in-path test (Path.contains_points) finds inside, for the test of the
contour grid's outline mask.

Run with Debian's python: /usr/bin/python3 tools/make_point_in_path_fixtures.py

Format, one record per line:
  case NAME
  grid NX NY X0 Y0 STEP
  ring N X Y X Y ...     (the outline as the mask receives it, not closed)
  inside ROW ROW ...     (NY rows from the lowest y, each NX characters: x inside, . outside)
  end
"""
import os

import numpy as np
from matplotlib.path import Path

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "contour",
                   "point_in_path.txt")


def cases():
    square = [(0, 0), (10, 0), (10, 10), (0, 10)]
    yield "square_ccw", square, (-5, -5, 5, 5, 5)
    yield "square_cw", list(reversed(square)), (-5, -5, 5, 5, 5)
    # Start the ring at another corner: the rule must not depend on it.
    yield "square_ccw_rotated", square[2:] + square[:2], (-5, -5, 5, 5, 5)
    ell = [(0, 0), (20, 0), (20, 10), (10, 10), (10, 20), (0, 20)]
    yield "ell_ccw", ell, (-5, -5, 6, 6, 5)
    yield "ell_cw", list(reversed(ell)), (-5, -5, 6, 6, 5)
    diamond = [(10, 0), (20, 10), (10, 20), (0, 10)]
    yield "diamond_ccw", diamond, (0, 0, 5, 5, 5)
    yield "diamond_cw", list(reversed(diamond)), (0, 0, 5, 5, 5)
    # Edges through nodes at odd slopes, and a vertex on a grid row.
    odd = [(0, 0), (15, 5), (20, 20), (5, 15), (10, 10)]
    yield "odd", odd, (0, 0, 5, 5, 5)
    # A densified outline: several points along each side.
    dense = [(x, 0) for x in range(0, 20, 5)] + [(20, y) for y in range(0, 15, 5)] + \
            [(x, 15) for x in range(20, 0, -5)] + [(0, y) for y in range(15, 0, -5)]
    yield "dense_rect", dense, (0, 0, 5, 4, 5)
    # A ring that ends with its first point.
    yield "square_closed", square + [square[0]], (-5, -5, 5, 5, 5)


def main():
    lines = []
    for name, ring, (x0, y0, nx, ny, step) in cases():
        closed = ring if ring[0] == ring[-1] else ring + [ring[0]]
        path = Path(np.array(closed, dtype=float))
        lines.append("case " + name)
        lines.append("grid %d %d %r %r %r" % (nx, ny, float(x0), float(y0), float(step)))
        lines.append("ring %d " % len(ring) + " ".join("%r %r" % (float(x), float(y)) for x, y in ring))
        rows = []
        for j in range(ny):
            pts = [(x0 + i * step, y0 + j * step) for i in range(nx)]
            inside = path.contains_points(pts)
            rows.append("".join("x" if v else "." for v in inside))
        lines.append("inside " + " ".join(rows))
        lines.append("end")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
