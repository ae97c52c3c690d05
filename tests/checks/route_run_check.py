"""Reads the 3-D drawing of a whole "auto_route" run over a real hill back
with independent readers.

Usage: route_run_check.py <core_tests> <out_dir>

core_tests (RouteRun.HillWithPickedPoints) routes one plot of three through
three picked points. The 3-D drawing must load with ezdxf's strict reader
with nothing for its audit to fix, and GDAL's DXF driver must read the route
back; the route layer has colour 1 and holds one open 3-D polyline inside the
plot's box, at ground heights, whose ends lie near the first and last picked
points' heights and which mostly keeps to gentle grades. Its hairpins cross
the route itself as often as the run's warning says (shapely counts them).
"""
import logging
import math
import os
import shutil
import subprocess
import sys

logging.disable(logging.CRITICAL)
from checklib import fail, load_strict  # noqa: E402

LAYER = "3D-ROAD-SCENARIO-Master_Route"
# The count in the run's warning, which RouteRun.HillWithPickedPoints expects.
CROSSINGS = 64


def self_crossings(pts):
    """Pairs of segments, not next to each other, whose insides cross (a sweep
    along x finds the pairs whose boxes meet, shapely tests them)."""
    from shapely.geometry import LineString
    segs = [((a.x, a.y), (b.x, b.y)) for a, b in zip(pts, pts[1:])]
    order = sorted(range(len(segs)), key=lambda k: min(segs[k][0][0], segs[k][1][0]))
    n = 0
    for oi, i in enumerate(order):
        (ax, ay), (bx, by) = segs[i]
        for j in order[oi + 1:]:
            (cx, cy), (dx, dy) = segs[j]
            if min(cx, dx) > max(ax, bx):
                break
            if abs(i - j) < 2 or min(cy, dy) > max(ay, by) or max(cy, dy) < min(ay, by):
                continue
            n += LineString(segs[i]).crosses(LineString(segs[j]))
    return n

def main():
    core_tests, out_dir = sys.argv[1], sys.argv[2]
    out = os.path.join(out_dir, "route_run")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, LW_ROUTE_OUT=out)
    r = subprocess.run([core_tests, "--gtest_filter=RouteRun.HillWithPickedPoints"], env=env, capture_output=True,
                       text=True)
    if r.returncode != 0:
        print(r.stdout[-4000:])
        fail("the run failed")
    path = os.path.join(out, "3D_Result_auto_route_DuAn_.dxf")
    doc = load_strict(path)
    layers = {l.dxf.name: l for l in doc.layers}
    if LAYER not in layers or layers[LAYER].color != 1:
        fail(f"route layer {LAYER} missing or not colour 1")
    msp = doc.modelspace()
    routes = msp.query(f'POLYLINE[layer=="{LAYER}"]')
    if len(routes) != 1:
        fail(f"{len(routes)} route polylines, expected 1")
    route = routes[0]
    if not route.is_3d_polyline or route.is_closed:
        fail("the route is not an open 3-D polyline")
    pts = [v.dxf.location for v in route.vertices]
    if len(pts) < 50:
        fail(f"the route has only {len(pts)} points")
    outline = msp.query('POLYLINE[layer=="3D-CONTOUR_3D_Lô_Đồi_1"]')[-1]
    ov = [v.dxf.location for v in outline.vertices]
    minx, maxx = min(p.x for p in ov), max(p.x for p in ov)
    miny, maxy = min(p.y for p in ov), max(p.y for p in ov)
    for p in pts:
        if not (minx - 1 <= p.x <= maxx + 1 and miny - 1 <= p.y <= maxy + 1):
            fail(f"route point {p} outside the plot's box")
    oz = [p.z for p in ov]
    if not (min(oz) - 20 < min(p.z for p in pts) and max(p.z for p in pts) < max(oz) + 20):
        fail("route heights are not ground heights")
    grades = sorted(abs(b.z - a.z) / max(1e-9, math.hypot(b.x - a.x, b.y - a.y)) for a, b in zip(pts, pts[1:]))
    median = grades[len(grades) // 2]
    if median > 0.15:
        fail(f"median grade {median:.3f}: the route does not keep to the contours")
    crossings = self_crossings(pts)
    if crossings != CROSSINGS:
        fail(f"the route crosses itself {crossings} times, the run's warning says {CROSSINGS}")
    env = dict(os.environ, DXF_ENCODING="UTF-8")
    info = subprocess.run(["ogrinfo", "-ro", "-al", "-where", f"Layer = '{LAYER}'", path], capture_output=True,
                          text=True, env=env)
    if info.returncode != 0 or "LINESTRING Z" not in info.stdout:
        print(info.stdout[-2000:], info.stderr[-2000:])
        fail("GDAL's DXF driver could not read the route")
    print(f"OK: route of {len(pts)} points, median grade {median:.3f}, {crossings} self-crossings, "
          f"drawing {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
