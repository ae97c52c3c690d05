#!/usr/bin/python3
"""Writes the grid filter fixtures in tests/data/grid_filters/.

Each fixture holds an input grid and the output that scipy.ndimage gives for
it, so that the C++ filters are checked against an independent reader:

  gauss_*   gaussian_filter(sigma=1, truncate=4, mode='reflect')
  zoom_*    zoom(3, order=3, grid_mode=False) (default mode: the spline is
            mirrored at the edges and every sample lies inside the grid)
  both_*    the two in a row, as the raster sampling does
  masked_*  grids with holes (nan): the normalised convolution
            gaussian_filter(v * m) / gaussian_filter(m) on the present cells,
            holes left as nan

File format: "input ROWS COLS", the values row by row, "expected ROWS COLS",
the values; one value per line, written with repr() so that they read back
exactly.

Run: /usr/bin/python3 tools/make_filter_fixtures.py
"""
import os

import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "grid_filters")


def gauss(a):
    return ndimage.gaussian_filter(a, sigma=1.0, truncate=4.0, mode="reflect")


def zoom(a):
    return ndimage.zoom(a, 3, order=3, grid_mode=False)


def masked_gauss(a):
    m = ~np.isnan(a)
    num = gauss(np.where(m, a, 0.0))
    den = gauss(m.astype(float))
    out = num / np.where(m, den, 1.0)
    out[~m] = np.nan
    return out


def write(name, inp, expected):
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        for label, g in (("input", inp), ("expected", expected)):
            g = np.atleast_2d(np.asarray(g, dtype=float))
            f.write("%s %d %d\n" % (label, g.shape[0], g.shape[1]))
            for v in g.ravel():
                f.write(("nan" if np.isnan(v) else repr(float(v))) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(20240611)
    terrain = lambda r, c: 500 + 40 * rng.standard_normal((r, c)).cumsum(0).cumsum(1) / 10

    # Gaussian: grids smaller than the kernel reach (repeated reflection),
    # single rows and columns, and a grid wider than the kernel.
    write("gauss_1x1", [[7.5]], gauss(np.array([[7.5]])))
    for r, c in [(1, 6), (5, 1), (2, 3), (7, 9), (13, 11)]:
        a = terrain(r, c)
        write("gauss_%dx%d" % (r, c), a, gauss(a))
    step = np.zeros((6, 10))
    step[:, 5:] = 100.0
    write("gauss_step", step, gauss(step))

    # Cubic resampling by 3, edges included.
    write("zoom_1x1", [[3.25]], zoom(np.array([[3.25]])))
    for r, c in [(1, 4), (2, 2), (3, 5), (8, 6), (4, 17)]:
        a = terrain(r, c)
        write("zoom_%dx%d" % (r, c), a, zoom(a))
    ramp = np.add.outer(np.arange(5) * 2.0, np.arange(7) * 0.5)
    write("zoom_plane", ramp, zoom(ramp))

    # Smoothing then resampling.
    for r, c in [(6, 7), (12, 9)]:
        a = terrain(r, c)
        write("both_%dx%d" % (r, c), a, zoom(gauss(a)))

    # Holes.
    a = terrain(9, 8)
    a[2, 3] = np.nan
    a[5:7, 0:2] = np.nan
    a[8, 7] = np.nan
    write("masked_holes", a, masked_gauss(a))
    b = terrain(3, 12)
    b[:, 4:10] = np.nan
    write("masked_band", b, masked_gauss(b))


if __name__ == "__main__":
    main()
