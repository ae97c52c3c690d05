#!/usr/bin/env python3
"""Baseline of road_daylight_bench: the daylight search of a 5 km road over
200 000 ground samples with scipy's cKDTree (tree built once per road), the
same site, road, edges and search (cut side rising, fill side falling, 26
steps of 1.0 + 1.5 k m, fallback 2 m out at the edge's height). The lookups
of all samples and steps of one side go to the tree in one batch, which is
the fastest form of this search in numpy."""
import time

import numpy as np
from scipy.spatial import cKDTree


def jitter(k):
    s = np.sin(k * 12.9898) * 43758.5453
    return s - np.floor(s) - 0.5


def site():
    j, i = np.meshgrid(np.arange(125), np.arange(1600), indexing="ij")
    k = (j * 1600 + i).ravel().astype(float)
    x = i.ravel() * 3.25 + 2.0 * jitter(k)
    y = j.ravel() * 3.2 + 2.0 * jitter(k + 0.5)
    z = 100.0 + 30.0 * np.sin(x / 300.0) * np.cos(y / 150.0) + 0.01 * x + 5.0 * np.sin(x / 37.0 + y / 23.0)
    return np.column_stack([x, y]), z


def resample(nodes):
    out = []
    for a, b in zip(nodes[:-1], nodes[1:]):
        s = np.hypot(*(b - a))
        n = max(1, int(np.floor(s / 1.0)))
        for j in range(n):
            out.append(a + (b - a) * (j / n))
    out.append(nodes[-1])
    return np.array(out)


def daylight(tree, z, start, vec, m):
    steps = 1.0 + 1.5 * np.arange(26)
    cand = start[:, None, :2] + vec[:, None, :] * steps[None, :, None]  # n x 26 x 2
    _, idx = tree.query(cand.reshape(-1, 2), k=1)
    tz = z[idx].reshape(len(start), 26)
    fill = tz[:, 0] <= start[:, 2]
    rise = steps[None, :] / m
    ok = np.where(fill[:, None], start[:, 2:3] - rise <= tz, start[:, 2:3] + rise >= tz)
    found = ok.any(axis=1)
    first = ok.argmax(axis=1)
    rows = np.arange(len(start))
    pts = np.column_stack([cand[rows, first, 0], cand[rows, first, 1], tz[rows, first]])
    fb = np.column_stack([start[:, 0] + 2 * vec[:, 0], start[:, 1] + 2 * vec[:, 1], start[:, 2]])
    return np.where(found[:, None], pts, fb), int((~found).sum())


def road_daylight(xy, z, center, w, m):
    tree = cKDTree(xy)
    nxt = np.empty_like(center[:, :2])
    nxt[:-1] = center[1:, :2]
    nxt[-1] = 2 * center[-1, :2] - center[-2, :2]
    d = nxt - center[:, :2]
    length = np.hypot(d[:, 0], d[:, 1])
    keep = length > 0
    c, d, length = center[keep], d[keep], length[keep]
    nrm = np.column_stack([-d[:, 1] / length, d[:, 0] / length])
    pl = np.column_stack([c[:, :2] + nrm * w / 2, c[:, 2]])
    pr = np.column_stack([c[:, :2] - nrm * w / 2, c[:, 2]])
    dl, fl = daylight(tree, z, pl, nrm, m)
    dr, fr = daylight(tree, z, pr, -nrm, m)
    return dl, dr, fl + fr


def main():
    xy, z = site()
    xs = np.arange(100.0, 5100.0 + 1e-9, 50.0)
    nodes = np.column_stack([xs, 200.0 + 60.0 * np.sin(xs / 400.0)])
    pts = resample(nodes)
    dist = np.concatenate([[0.0], np.cumsum(np.hypot(*np.diff(pts, axis=0).T))])
    _, idx = cKDTree(xy).query(pts)
    center = np.column_stack([pts, z[idx] + 3.0 * np.sin(dist / 200.0)])
    times = []
    for _ in range(7):
        t0 = time.perf_counter()
        dl, dr, fallback = road_daylight(xy, z, center, 5.0, 1.5)
        times.append(time.perf_counter() - t0)
    checksum = float(dl.sum() + dr.sum())
    print(f"scipy cKDTree daylight search, 5 km road ({len(center)} samples) over {len(z)} samples: "
          f"min {min(times) * 1000:.1f} ms, median {sorted(times)[len(times) // 2] * 1000:.1f} ms "
          f"(runs: {', '.join(f'{t * 1000:.1f}' for t in times)}), fallback {fallback}, checksum {checksum:.6f}")


if __name__ == "__main__":
    main()
