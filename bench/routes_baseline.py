#!/usr/bin/python3
"""Baselines of bench/routes_bench.cpp, run pair by pair beside it.

The contour-following route search for five zig-zag points on square plots of
250, 500, 1000 and 2000 m, written the way a Python user would write it fast:
shapely's vectorised containment over the grid, numpy over the 24 moves of
the half window, the edges sorted into the scan order (so that every node
lists its neighbours in ascending row-major order, as the search needs), then
  - networkx: add_weighted_edges_from and nx.astar_path per leg;
  - scipy: csgraph.dijkstra per leg on the same edges (compiled search; it
    settles the whole graph from the leg's start).
Both end with scipy's splprep / splev, as ours does. The networkx chain and
cost are checked against ours (written by the benchmark binary) at every
size; the scipy cost as well. The per-node loop of route_search_py.py (the
fixture reference) is not timed here.

numpy's `x ** 4` is not libm's pow to the last bit (it differs in about a
quarter of the values here), and the cost of a move is defined with pow; so
the fourth power is taken in long double and rounded, and the values that
lie too near a halfway point for that to be certain are taken with math.pow.

LW_ROUTES_BASELINE_MAX (metres, default 2000) bounds the plot sizes."""
import math
import os
import statistics
import sys
import tempfile

import networkx as nx
import numpy as np
from scipy.interpolate import splev, splprep
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra
from shapely import vectorized
from shapely.geometry import LineString, Polygon

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402


def plot(side):
    n = int(side / 2.0) + 1
    xs = np.arange(n) * 2.0
    XI, YI = np.meshgrid(xs, xs)
    # libm's sin and cos, as the benchmark binary uses (numpy's vectorised
    # ones differ in the last bit here and there).
    sin = np.array([math.sin(v) for v in (XI / 45.0).ravel().tolist()]).reshape(XI.shape)
    cos = np.array([math.cos(v) for v in (YI / 60.0).ravel().tolist()]).reshape(XI.shape)
    ZI = 0.08 * XI + 6 * sin * cos
    poly = Polygon([(0, 0), (side, 0), (side, side), (0, side)])
    pts = [(0.1 * side, 0.1 * side), (0.3 * side, 0.9 * side), (0.5 * side, 0.1 * side),
           (0.7 * side, 0.9 * side), (0.9 * side, 0.1 * side)]
    return XI, YI, ZI, poly, pts


def fourth_power(t):
    """t ** 4 to the bit of libm's pow (math.pow / Python's **)."""
    ld = t.astype(np.longdouble) ** 4
    r = ld.astype(np.float64)
    ulp = np.spacing(r)
    near_half = np.abs((ld - r.astype(np.longdouble)).astype(np.float64)) > 0.44 * ulp
    idx = np.nonzero(near_half)[0]
    if idx.size:
        r[idx] = [v ** 4 for v in t[idx].tolist()]
    return r


def edges(route_points, XI, YI, ZI, p_poly):
    """Edges (a, b, weight) between flat node indices, a < b, sorted by (a, b)."""
    zone = LineString(route_points).buffer(20.0, resolution=16).intersection(p_poly)
    mask = vectorized.contains(zone, XI, YI)
    dy, dx = np.gradient(ZI, 2.0)
    rows, cols = ZI.shape
    flat = np.arange(rows * cols).reshape(rows, cols)
    src, dst, wts = [], [], []
    for dr in range(0, 4):
        for dc in range(-3, 4):
            if dr == 0 and dc <= 0:
                continue
            a = (slice(0, rows - dr), slice(max(0, -dc), cols - max(0, dc)))
            b = (slice(dr, rows), slice(max(0, dc), cols - max(0, -dc)))
            m = mask[a] & mask[b]
            if not m.any():
                continue
            za, zb = ZI[a][m], ZI[b][m]
            agx = (dx[a][m] + dx[b][m]) / 2
            agy = (dy[a][m] + dy[b][m]) / 2
            dist_h = math.sqrt((2 * dr) ** 2 + (2 * dc) ** 2)
            slope = np.abs(zb - za) / dist_h
            norm_m = math.sqrt(dc * dc + dr * dr)
            norm_g = np.sqrt(agx * agx + agy * agy)
            dot = np.abs(dc * agx + dr * agy) / (norm_m * norm_g + 0.000001)
            p_slope = 1.0 + fourth_power(slope / 0.12)
            p_contour = 1.0 + dot * 150.0
            src.append(flat[a][m])
            dst.append(flat[b][m])
            wts.append((dist_h * p_contour) * p_slope)
    src = np.concatenate(src)
    dst = np.concatenate(dst)
    wts = np.concatenate(wts)
    order = np.lexsort((dst, src))
    return src[order], dst[order], wts[order]


def nearest(pt, XI, YI):
    return int(np.argmin((XI - pt[0]) ** 2 + (YI - pt[1]) ** 2))


def smooth(chain, XI, YI, ZI):
    r, c = np.divmod(np.asarray(chain), XI.shape[1])
    tck, _ = splprep([XI[r, c], YI[r, c], ZI[r, c]], s=10.0)
    u = np.linspace(0, 1, len(chain) * 5)
    return splev(u, tck)


def with_networkx(route_points, XI, YI, ZI, p_poly):
    src, dst, wts = edges(route_points, XI, YI, ZI, p_poly)
    G = nx.Graph()
    G.add_weighted_edges_from(zip(src.tolist(), dst.tolist(), wts.tolist()))
    chain = []
    for i in range(len(route_points) - 1):
        s, e = nearest(route_points[i], XI, YI), nearest(route_points[i + 1], XI, YI)
        sub = nx.astar_path(G, s, e, heuristic=None, weight="weight")
        chain.extend(sub if i == 0 else sub[1:])
    smooth(chain, XI, YI, ZI)
    cost = sum(G[a][b]["weight"] for a, b in zip(chain, chain[1:]))
    return chain, cost


def with_csgraph(route_points, XI, YI, ZI, p_poly):
    src, dst, wts = edges(route_points, XI, YI, ZI, p_poly)
    nodes, inv = np.unique(np.concatenate([src, dst]), return_inverse=True)
    a, b = inv[:src.size], inv[src.size:]
    graph = csr_matrix((wts, (a, b)), shape=(nodes.size, nodes.size))
    chain, cost = [], 0.0
    for i in range(len(route_points) - 1):
        s = np.searchsorted(nodes, nearest(route_points[i], XI, YI))
        e = np.searchsorted(nodes, nearest(route_points[i + 1], XI, YI))
        dist, pred = dijkstra(graph, directed=False, indices=s, return_predecessors=True)
        sub = [e]
        while sub[-1] != s:
            sub.append(pred[sub[-1]])
        sub.reverse()
        cost += dist[e]
        sub = nodes[sub].tolist()
        chain.extend(sub if i == 0 else sub[1:])
    smooth(chain, XI, YI, ZI)
    return chain, cost


def read_ours(path, cols):
    with open(path) as f:
        cost = float(f.readline().split()[1])
        chain = [int(r) * cols + int(c) for r, c in (line.split() for line in f)]
    return chain, cost


def main():
    limit = float(os.environ.get("LW_ROUTES_BASELINE_MAX", "2000"))
    chain_dir = tempfile.mkdtemp(prefix="lw_route_chains_")
    for side in (250, 500, 1000, 2000):
        if side > limit:
            print(f"contour route {side} m: skipped (LW_ROUTES_BASELINE_MAX={limit:g})")
            continue
        XI, YI, ZI, poly, pts = plot(side)
        ours, ours_cpu, t_nx, t_cs = [], [], [], []
        for _ in range(pairs.PAIRS):
            case = f"BM_ContourRoute/{side}/process_time/real_time"
            real, cpu = pairs.run_ours("routes_bench", f"BM_ContourRoute/{side}/", {"LW_ROUTE_CHAIN_DIR": chain_dir},
                                       with_cpu=True)[case]
            ours.append(real)
            ours_cpu.append(cpu)
            t, (chain_nx, cost_nx) = pairs.timed(lambda: with_networkx(pts, XI, YI, ZI, poly))
            t_nx.append(t)
            t, (chain_cs, cost_cs) = pairs.timed(lambda: with_csgraph(pts, XI, YI, ZI, poly))
            t_cs.append(t)
        chain, cost = read_ours(os.path.join(chain_dir, f"chain_{side}.txt"), XI.shape[1])
        same_nx = chain == chain_nx and cost == cost_nx
        same_cs_cost = math.isclose(cost, cost_cs, rel_tol=1e-12)
        pairs.report(f"contour route, {side} m plot: {len(chain)} chain nodes, cost {cost:.6f}; "
                     f"networkx chain and cost {'the same' if same_nx else 'DIFFERENT'}; "
                     f"scipy cost {'the same' if same_cs_cost else 'DIFFERENT'}"
                     f"{'' if chain == chain_cs else ' (its chain differs among equal costs)'}",
                     ours, {"networkx (vectorised build)": t_nx, "scipy csgraph.dijkstra": t_cs})
        pairs.report("    the same pairs on our CPU time of all threads (the legs are searched side by side)",
                     ours_cpu, {"networkx (vectorised build)": t_nx, "scipy csgraph.dijkstra": t_cs})
        if not same_nx or not same_cs_cost:
            print("    FAILED: the baselines do not find our route")
            sys.exit(1)
    ten = [pairs.run_ours("routes_bench", "BM_TenScenarios", with_cpu=True)
           ["BM_TenScenarios/1000/iterations:2/process_time/real_time"] for _ in range(pairs.PAIRS)]
    real = [t[0] for t in ten]
    cpu = [t[1] for t in ten]
    print(f"ten scenarios, 1000 m plot (ours only; aim under 1000 ms): "
          f"{min(real):.1f} / {statistics.median(real):.1f} ms (min / median of {len(ten)} runs), "
          f"CPU time of all threads {min(cpu):.1f} / {statistics.median(cpu):.1f} ms")


if __name__ == "__main__":
    main()
