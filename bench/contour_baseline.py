#!/usr/bin/python3
"""Baseline of contour_bench, pair by pair beside it: contourpy (the engine
under matplotlib's contour) tracing the same 1000 x 1000 grid at the same 100
levels, lines only, no plotting; matplotlib's contour (off screen) as a
second line. The line and point counts of both are printed beside ours."""
import json
import os
import subprocess
import sys

import contourpy
import matplotlib
import numpy as np

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402

j, i = np.mgrid[0:1000, 0:1000].astype(float)
Z = 100.0 + 20.0 * np.sin(i / 90.0) * np.cos(j / 70.0) + 0.02 * i
levels = 80.0 + np.arange(100) * 0.6


def with_contourpy():
    gen = contourpy.contour_generator(i, j, Z, name="serial", corner_mask=True,
                                      line_type=contourpy.LineType.Separate)
    return [gen.lines(lv) for lv in levels]


def with_matplotlib():
    fig, ax = plt.subplots()
    cs = ax.contour(i, j, Z, levels=levels)
    segs = cs.allsegs
    plt.close(fig)
    return segs


def counts(per_level):
    return sum(len(s) for s in per_level), sum(len(line) for s in per_level for line in s)


ours, t_cp, t_mpl = [], [], []
for _ in range(pairs.PAIRS):
    ours.append(pairs.run_ours("contour_bench", "BM_Trace100Levels")["BM_Trace100Levels1000x1000"])
    ms, cp = pairs.timed(with_contourpy)
    t_cp.append(ms)
    ms, mpl = pairs.timed(with_matplotlib)
    t_mpl.append(ms)
out = subprocess.run([os.path.join(pairs.bench_dir(), "contour_bench"), "--benchmark_filter=BM_Trace100Levels",
                      "--benchmark_format=json"], capture_output=True, text=True, check=True)
b = json.loads(out.stdout)["benchmarks"][0]
cp_lines, cp_points = counts(cp)
mpl_lines, mpl_points = counts(mpl)
pairs.report(f"contours, 100 levels on 1000 x 1000: ours {int(b['lines'])} lines / {int(b['points'])} points, "
             f"contourpy {cp_lines} / {cp_points}, matplotlib {mpl_lines} / {mpl_points}",
             ours, {"contourpy (no plotting)": t_cp, "matplotlib contour": t_mpl})
