#!/usr/bin/env python3
"""Writes tests/data/contour/cases.txt: a table of grids (NaN holes included)
with the contour lines that matplotlib traces on them, for the tracer tests.

Run with Debian's python: /usr/bin/python3 tools/make_contour_fixtures.py

Format, one record per line:
  case NAME
  grid NX NY X0 Y0 STEP
  z V V V ...            (NY * NX values, row-major, rows along y, "nan" for none)
  levels K L L ...
  level INDEX NLINES
  line NPTS X Y X Y ...
  end
"""
import os
import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "contour", "cases.txt")


def cases():
    rng = np.random.default_rng(20261217)
    # A cone: closed rings.
    ny, nx = 21, 21
    yy, xx = np.mgrid[0:ny, 0:nx]
    cone = 10.0 - np.hypot(xx - 10.0, yy - 10.0)
    yield "cone", 0.0, 0.0, 1.0, cone, [1.0, 3.5, 7.0, 9.5]
    # Integer heights with integer levels: crossings through nodes, saddles.
    ints = rng.integers(0, 5, size=(12, 15)).astype(float)
    yield "integer_ties", 0.0, 0.0, 1.0, ints, [0.0, 1.0, 2.0, 3.0, 4.0]
    # Checkerboard saddles resolved both ways.
    sad = rng.uniform(-1, 1, size=(9, 11))
    sad[::2, ::2] += 2.0
    sad[1::2, 1::2] += 2.0
    yield "saddles", 0.0, 0.0, 1.0, sad, [0.2, 0.8, 1.0, 1.5]
    # A smooth hill in a real-sized frame with scattered missing nodes.
    ny, nx = 30, 40
    x0, y0, step = -153.25, 87.5, 5.0
    yy, xx = np.mgrid[0:ny, 0:nx]
    hill = 100.0 + 12.0 * np.sin(xx / 6.0) * np.cos(yy / 5.0) + 0.3 * xx
    holes = hill.copy()
    holes[rng.uniform(size=holes.shape) < 0.06] = np.nan
    yield "hill_scattered_holes", x0, y0, step, holes, list(np.arange(90.0, 125.0, 2.5))
    # A block hole, a missing corner of the grid and a missing row end.
    block = hill.copy()
    block[10:16, 12:20] = np.nan
    block[0, 0] = np.nan
    block[29, 35:] = np.nan
    block[5, 30] = np.nan
    yield "hill_block_hole", x0, y0, step, block, [95.0, 100.0, 101.3, 105.0, 110.0, 112.0]
    # Heights only inside a plot outline (the contour grid of a plot).
    outline = np.hypot((xx - 20) / 18.0, (yy - 14) / 12.0) + 0.15 * np.sin(xx)
    masked = hill.copy()
    masked[outline > 1.0] = np.nan
    lo = np.nanmin(masked)
    yield "plot_outline", 0.0, 0.0, 5.0, masked, list(lo + 2.0 * np.arange(0, 14))
    # Every other node missing along a line: cells with two missing corners.
    stripes = hill.copy()
    stripes[:, 20] = np.nan
    stripes[12, :] = np.nan
    yield "missing_lines", 0.0, 0.0, 2.0, stripes, [98.0, 104.0, 108.5]
    # A level equal to the lowest node and one equal to the highest.
    bowl = np.hypot(xx[:15, :15] - 7.0, yy[:15, :15] - 7.0)
    yield "extreme_levels", 10.0, 20.0, 2.0, bowl, [0.0, 3.0, float(bowl.max()), 50.0]


def trace(x0, y0, step, z, levels):
    ny, nx = z.shape
    x = x0 + np.arange(nx) * step
    y = y0 + np.arange(ny) * step
    X, Y = np.meshgrid(x, y)
    fig, ax = plt.subplots()
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        cs = ax.contour(X, Y, z, levels=levels)
    out = [list(segs) for segs in cs.allsegs]
    plt.close(fig)
    return [float(v) for v in cs.levels], out


def main():
    lines = []
    for name, x0, y0, step, z, levels in cases():
        levels = sorted(float(v) for v in levels)
        got_levels, segs = trace(x0, y0, step, z, levels)
        assert got_levels == levels, (name, got_levels, levels)
        ny, nx = z.shape
        lines.append(f"case {name}")
        lines.append(f"grid {nx} {ny} {x0!r} {y0!r} {step!r}")
        lines.append("z " + " ".join(repr(float(v)) for v in z.ravel()))
        lines.append(f"levels {len(levels)} " + " ".join(repr(v) for v in levels))
        for k, level_segs in enumerate(segs):
            lines.append(f"level {k} {len(level_segs)}")
            for s in level_segs:
                lines.append(f"line {len(s)} " + " ".join(f"{float(a)!r} {float(b)!r}" for a, b in s))
        lines.append("end")
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", OUT)


if __name__ == "__main__":
    main()
