#!/usr/bin/env python3
"""Writes tests/data/ground/griddata.txt: scattered samples (with duplicates
of plan positions removed) and scipy's griddata over a grid, linear and with
the nearest sample filled in, for the ground model tests.

Run with Debian's python: /usr/bin/python3 tools/make_ground_fixtures.py

Format:
  samples N  then N lines "x y z"
  grid NX NY X0 Y0 STEP
  linear V V ...   (NY * NX, row-major, "nan" outside the hull)
  filled V V ...
"""
import os
import numpy as np
from scipy.interpolate import griddata

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "ground", "griddata.txt")


def main():
    rng = np.random.default_rng(42)
    n = 300
    xy = rng.uniform([10.0, -40.0], [210.0, 110.0], size=(n, 2))
    z = 50.0 + 8.0 * np.sin(xy[:, 0] / 30.0) + 0.05 * xy[:, 1] ** 1.0 + rng.normal(0, 0.5, n)
    nx, ny, x0, y0, step = 47, 38, -5.0, -55.0, 5.0
    gx = x0 + np.arange(nx) * step
    gy = y0 + np.arange(ny) * step
    X, Y = np.meshgrid(gx, gy)
    lin = griddata(xy, z, (X, Y), method="linear")
    near = griddata(xy, z, (X, Y), method="nearest")
    filled = np.where(np.isnan(lin), near, lin)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="ascii", newline="\n") as f:
        f.write(f"samples {n}\n")
        for (a, b), c in zip(xy, z):
            f.write(f"{a!r} {b!r} {c!r}\n")
        f.write(f"grid {nx} {ny} {x0!r} {y0!r} {step!r}\n")
        f.write("linear " + " ".join(repr(float(v)) for v in lin.ravel()) + "\n")
        f.write("filled " + " ".join(repr(float(v)) for v in filled.ravel()) + "\n")
    print("wrote", OUT)


if __name__ == "__main__":
    main()
