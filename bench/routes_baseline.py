#!/usr/bin/python3
"""Baselines of bench/routes_bench.cpp, run pair by pair beside it.

The contour-following route search for five zig-zag points on square plots of
250, 500, 1000 and 2000 m. Each pair runs, back to back, our search and the
Boost Graph Dijkstra peer of the benchmark binary (C++, the same corridor),
then the search written the way a Python user would write it fast: shapely's
vectorised containment over the grid, numpy over the 24 moves of the half
window with the edge costs in plain `t ** 4`, the edges sorted into the scan
order, then
  - graph-tool: one graph of the edges, Dijkstra per leg stopped at the leg's
    end (graph_tool.topology.shortest_path) - the headline peer;
  - networkx: add_weighted_edges_from and nx.astar_path per leg;
  - scipy: csgraph.dijkstra per leg (it settles the whole graph).
The Python ones end with scipy's splprep / splev, as ours does. Wall and
CPU-time (all threads of the process) ratios are both printed.

The check that the peers find our route runs outside the timed section:
numpy's `x ** 4` is not libm's pow to the last bit (it differs in about a
quarter of the values here), and the cost of a move is defined with pow; so
for the check the fourth power is taken in long double and rounded, and the
values that lie too near a halfway point for that to be certain are taken
with math.pow; graph-tool and networkx must then give our cost (networkx also
our chain), and Boost's peer our cost.

LW_ROUTES_BASELINE_MAX (metres, default 2000) bounds the plot sizes."""
import math
import os
import statistics
import sys
import tempfile

import warnings

import networkx as nx
import numpy as np
from scipy.interpolate import splev, splprep
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra
from shapely import vectorized
from shapely.geometry import LineString, Polygon

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import graph_tool as gt
    from graph_tool.topology import shortest_path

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


def plain_fourth_power(t):
    return t ** 4


def edges(route_points, XI, YI, ZI, p_poly, power=plain_fourth_power):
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
            p_slope = 1.0 + power(slope / 0.12)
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


def with_graph_tool(route_points, XI, YI, ZI, p_poly, power=plain_fourth_power):
    src, dst, wts = edges(route_points, XI, YI, ZI, p_poly, power)
    G = gt.Graph(directed=False)
    G.add_vertex(XI.size)
    G.add_edge_list(np.column_stack([src, dst]))
    weight = G.new_edge_property("double")
    weight.a = wts
    chain, cost = [], 0.0
    for i in range(len(route_points) - 1):
        s, e = nearest(route_points[i], XI, YI), nearest(route_points[i + 1], XI, YI)
        vs, es = shortest_path(G, G.vertex(s), G.vertex(e), weights=weight)
        sub = [int(v) for v in vs]
        cost += sum(weight[x] for x in es)
        chain.extend(sub if i == 0 else sub[1:])
    smooth(chain, XI, YI, ZI)
    return chain, cost


def with_networkx(route_points, XI, YI, ZI, p_poly, power=plain_fourth_power):
    src, dst, wts = edges(route_points, XI, YI, ZI, p_poly, power)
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


def with_csgraph(route_points, XI, YI, ZI, p_poly, power=plain_fourth_power):
    src, dst, wts = edges(route_points, XI, YI, ZI, p_poly, power)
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
    peers = {"graph-tool Dijkstra (vectorised build)": with_graph_tool,
             "networkx A* (vectorised build)": with_networkx,
             "scipy csgraph.dijkstra": with_csgraph}
    for side in (250, 500, 1000, 2000):
        if side > limit:
            print(f"contour route {side} m: skipped (LW_ROUTES_BASELINE_MAX={limit:g})")
            continue
        XI, YI, ZI, poly, pts = plot(side)
        ours, ours_cpu, boost, boost_cpu = [], [], [], []
        wall = {name: [] for name in peers}
        cpu = {name: [] for name in peers}
        for _ in range(pairs.PAIRS):
            t = pairs.run_ours("routes_bench", f"BM_ContourRoute(Boost)?/{side}/", {"LW_ROUTE_CHAIN_DIR": chain_dir},
                               with_cpu=True)
            ours.append(t[f"BM_ContourRoute/{side}/process_time/real_time"][0])
            ours_cpu.append(t[f"BM_ContourRoute/{side}/process_time/real_time"][1])
            boost.append(t[f"BM_ContourRouteBoost/{side}/process_time/real_time"][0])
            boost_cpu.append(t[f"BM_ContourRouteBoost/{side}/process_time/real_time"][1])
            for name, fn in peers.items():
                w, c, _ = pairs.timed_cpu(lambda: fn(pts, XI, YI, ZI, poly))
                wall[name].append(w)
                cpu[name].append(c)
        # The check, outside the timed section: the exact costs.
        chain, cost = read_ours(os.path.join(chain_dir, f"chain_{side}.txt"), XI.shape[1])
        _, cost_boost = read_ours(os.path.join(chain_dir, f"chain_boost_{side}.txt"), XI.shape[1])
        chain_gt, cost_gt = with_graph_tool(pts, XI, YI, ZI, poly, fourth_power)
        chain_nx, cost_nx = with_networkx(pts, XI, YI, ZI, poly, fourth_power)
        _, cost_cs = with_csgraph(pts, XI, YI, ZI, poly, fourth_power)
        same = {"graph-tool": math.isclose(cost, cost_gt, rel_tol=1e-12),
                "networkx": chain == chain_nx and cost == cost_nx,
                "scipy": math.isclose(cost, cost_cs, rel_tol=1e-12),
                "Boost": math.isclose(cost, cost_boost, rel_tol=1e-12)}
        print(f"contour route, {side} m plot: {len(chain)} chain nodes, cost {cost:.6f}; the same cost from "
              f"graph-tool {'yes' if same['graph-tool'] else 'NO'}"
              f"{'' if chain == chain_gt else ' (its chain differs among equal costs)'}, "
              f"Boost {'yes' if same['Boost'] else 'NO'}, scipy {'yes' if same['scipy'] else 'NO'}; "
              f"networkx chain and cost {'the same' if same['networkx'] else 'DIFFERENT'}")
        pairs.report("    wall time", ours, {"Boost Graph Dijkstra (C++)": boost, **wall})
        pairs.report("    CPU time of all threads (our legs are searched side by side)", ours_cpu,
                     {"Boost Graph Dijkstra (C++)": boost_cpu, **cpu})
        if not all(same.values()):
            pairs.fail("the peers do not find our route: " + ", ".join(k for k, v in same.items() if not v))
    ten = [pairs.run_ours("routes_bench", "BM_TenScenarios", with_cpu=True)
           ["BM_TenScenarios/1000/iterations:2/process_time/real_time"] for _ in range(pairs.PAIRS)]
    real = [t[0] for t in ten]
    cpu_t = [t[1] for t in ten]
    print(f"ten scenarios, 1000 m plot (ours only; aim under 1000 ms): "
          f"{min(real):.1f} / {statistics.median(real):.1f} ms (min / median of {len(ten)} runs), "
          f"CPU time of all threads {min(cpu_t):.1f} / {statistics.median(cpu_t):.1f} ms")


if __name__ == "__main__":
    main()
