"""Reads the terraces of two whole "contour" runs back with independent
readers and checks that the benches of a zone never overlap and that no
floor lies in a pond.

Usage: terrace_benches_check.py <core_tests> <out_dir>

core_tests writes TerraceRun.PlotFromTheElevationTextFileCutsItsTerraces
(the coffee plot of shared/data/cases/ca_phe, heights from the elevation
text file, a pond drawn as a hole) and TerraceRun.FarmSizedPlotOnASrtmDem
(200 ha on the SRTM DEM of Gabon; LW_GABON_LON and LW_GABON_LAT move its
centre, 10.43 and 0.477 by default). For every floor the outer and inner
edges are told apart with the report (the floor's outer length and first
point); the bench is rebuilt here as the union of quadrilaterals joining
points every metre along one edge to their nearest points on the other,
both ways. Benches of two floors of one zone, each shrunk by 5 cm, must
not meet. No floor vertex may lie inside a hole of its plot in the plan.
"""
import math
import os
import re
import sys
import warnings

import numpy as np
from scipy.spatial import cKDTree
from shapely.geometry import LineString, MultiLineString, Point, Polygon
from shapely.ops import polylabel, unary_union
from shapely.prepared import prep
from shapely.strtree import STRtree

from checklib import check, load_strict, run_core_tests

INFO = "_wb-3.0-ws-3.0-A-60.0-ZO-3.0"
Z_OFFSET = 3.0
WIDEST = 30.0  # no bench is wider: ten bench widths
TOLERANCE = 0.05
STEP = 1.0


def report_floors(path):
    """{zone: [(z, length, (x, y)), ...]} from the terrace report."""
    zones, zone = {}, None
    for line in open(path, encoding="utf-8"):
        m = re.match(r">>> PHÂN KHU \[(\d+)\] <<<", line)
        if m:
            zone = int(m.group(1))
            zones[zone] = []
            continue
        f = line.split()
        if zone is not None and len(f) >= 7 and f[0].isdigit():
            x, y = (float(v) for v in f[5].split(","))
            zones[zone].append((float(f[1]), float(f[2]), (x, y)))
    return zones


def floors_of_layer(msp, layer):
    """The layer's polylines grouped by height, in drawing order."""
    groups = []
    for pl in msp.query(f'POLYLINE[layer=="{layer}"]'):
        pts = [(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices]
        z = round(pl.vertices[0].dxf.location.z, 6)
        if not groups or groups[-1][0] != z:
            groups.append((z, []))
        groups[-1][1].append(pts)
    return groups


def split_edges(pieces, length, start):
    """Outer pieces first, as many as make up the floor's outer length."""
    total = 0.0
    for m, p in enumerate(pieces, 1):
        total += LineString(p).length
        if abs(total - length) <= 0.051 and m < len(pieces):
            check(abs(pieces[0][0][0] - start[0]) < 0.006 and abs(pieces[0][0][1] - start[1]) < 0.006,
                  f"floor's first point {pieces[0][0]} is not the report's {start}")
            return pieces[:m], pieces[m:]
    check(False, f"no split of {len(pieces)} pieces gives the outer length {length}")


def dense(lines, step):
    """Points at most `step` metres apart along each line, its vertices
    included."""
    out = []
    for line in lines.geoms:
        c = np.array(line.coords)
        for a, b in zip(c, c[1:]):
            n = max(1, int(math.ceil(np.hypot(*(b - a)) / step)))
            t = np.arange(n)[:, None] / n
            out.append(a + t * (b - a))
        out.append(c[-1:])
    return np.vstack(out)


def quads(edge, other, edges):
    """Quadrilaterals between points along `edge` and their nearest points
    on `other` (to within 2.5 cm); a joint that crosses one of the floor's
    `edges` on its way spans no bench (the edge's piece ends there)."""
    tree = cKDTree(dense(other, 0.05))
    cloud = tree.data
    parts = []
    for line in edge.geoms:
        pts = dense(MultiLineString([line]), STEP)
        dist, idx = tree.query(pts)
        near = cloud[idx]
        ok = []
        for p, q, d in zip(pts, near, dist):
            if d > WIDEST:
                ok.append(False)
            elif d <= 0.02:
                ok.append(True)
            else:
                u = (q - p) / d
                ok.append(not edges.intersects(LineString([p + 0.01 * u, q - 0.01 * u])))
        for k in range(len(pts) - 1):
            if not (ok[k] and ok[k + 1]):
                continue
            q = Polygon([pts[k], pts[k + 1], near[k + 1], near[k]])
            if not q.is_valid:
                q = q.buffer(0)
            if q.area > 0:
                parts.append(q)
    return parts


def bench(outer, inner):
    o, i = MultiLineString(outer), MultiLineString(inner)
    edges = prep(MultiLineString(outer + inner))
    return unary_union(quads(o, i, edges) + quads(i, o, edges))


def plan_ponds(plan):
    rings = []
    for block in plan.blocks:
        for e in block:
            if e.dxftype() == "LWPOLYLINE" and e.dxf.layer.endswith("_RANH") and e.closed:
                rings.append(Polygon([tuple(p) for p in e.get_points("xy")]))
    return [r for r in rings if any(o is not r and o.area > r.area and o.contains(r) for o in rings)]


def check_site(out, name, sites):
    doc = load_strict(os.path.join(out, f"3D_Result_contour_DuAn_{INFO}.dxf"))
    msp = doc.modelspace()
    clean = None
    for layer in doc.layers:
        m = re.match(r"3D-TERRACE_ADAPTIVE_(.+)_(\d+)$", layer.dxf.name)
        if m:
            clean = m.group(1)
    check(clean is not None, f"{name}: no terrace layers")
    zones = report_floors(os.path.join(out, f"REPORT_ADAPTIVE_contour_{name}_{INFO}.txt"))
    ponds = plan_ponds(load_strict(os.path.join(out, f"2D_Result_contour_DuAn_{INFO}.dxf")))
    benches = pairs = overlaps = 0
    worst = (0.0, 0.0, None)
    in_ponds = 0
    for zone, floors in zones.items():
        groups = floors_of_layer(msp, f"3D-TERRACE_ADAPTIVE_{clean}_{zone}")
        check(len(groups) == len(floors), f"zone {zone}: {len(groups)} heights drawn, {len(floors)} floors reported")
        made = []
        for (z, pieces), (fz, length, start) in zip(groups, floors):
            check(abs(z - Z_OFFSET - fz) < 0.006, f"zone {zone}: floor at {fz} drawn at {z}")
            outer, inner = split_edges(pieces, length, start)
            for p in (q for piece in pieces for q in piece):
                in_ponds += any(pond.contains(Point(p)) for pond in ponds)
            b = bench(outer, inner)
            core = b.buffer(-TOLERANCE)
            if not core.is_empty:
                made.append((fz, core))
        benches += len(made)
        tree = STRtree([c for _, c in made])
        index = {id(c): k for k, (_, c) in enumerate(made)}
        for k, (fz, c) in enumerate(made):
            for other in tree.query(c):
                j = index[id(other)]
                if j <= k:
                    continue
                pairs += 1
                common = c.intersection(other)
                if common.area <= 1e-6:
                    continue
                overlaps += 1
                piece = max(getattr(common, "geoms", [common]), key=lambda g: g.area)
                depth = 2 * piece.exterior.distance(polylabel(piece, 0.01)) if piece.geom_type == "Polygon" else 0
                if common.area > worst[1]:
                    worst = (depth, common.area, (zone, fz, made[j][0]))
    print(f"{sites}: {len(zones)} zones, {benches} benches, {pairs} bench pairs near each other, "
          f"{overlaps} overlapping (largest {worst[1]:.1f} m2, {worst[0]:.2f} m deep, {worst[2]}); "
          f"{len(ponds)} ponds, {in_ponds} floor vertices inside one")
    return overlaps, in_ponds, benches


def main():
    warnings.simplefilter("ignore")  # shapely 1.8's notes on its 2.0 interface
    core_tests, out_dir = sys.argv[1], sys.argv[2]
    ca_phe = run_core_tests(core_tests, out_dir, "terrace_benches_ca_phe", "LW_CA_PHE_OUT",
                            "TerraceRun.PlotFromTheElevationTextFileCutsItsTerraces")
    gabon = run_core_tests(core_tests, out_dir, "terrace_benches_gabon", "LW_GABON_OUT",
                           "TerraceRun.FarmSizedPlotOnASrtmDem")
    failures = []
    for out, name, site in ((ca_phe, "Lô Cà phê Đồi Thông", "ca_phe (text file)"),
                            (gabon, "Lô Đồi Gabon", "Gabon SRTM 200 ha")):
        overlaps, in_ponds, benches = check_site(out, name, site)
        if benches < 20:
            failures.append(f"{site}: only {benches} benches")
        if overlaps:
            failures.append(f"{site}: {overlaps} pairs of benches overlap")
        if in_ponds:
            failures.append(f"{site}: {in_ponds} floor vertices inside a pond")
    check(not failures, "; ".join(failures))
    print("terrace benches: ok")


if __name__ == "__main__":
    main()
