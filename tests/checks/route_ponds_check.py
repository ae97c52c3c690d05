"""Reads routes beside and round ponds (holes of a plot) back with shapely.

Usage: route_ponds_check.py <core_tests> <out_dir>

core_tests writes, under LW_ROUTE_PONDS_OUT:
- <case>.txt from ContourRoute.AgreesWithThePythonSearch (the fixture plots
  with a pond 4 m wide across the picked line and with an L-shaped pond) and
  ContourRoute.PondBetweenThePicksIsWalkedRound: the plot as WKT on the first
  line, then the route, one "x y z" line per point;
- whole "auto_route" runs of RouteRun.PondSites on the Gabon DEM, one folder
  per site: the plan (2D) draws every plot's outline and ponds on its "_RANH"
  layer, the 3-D drawing the routes on "3D-ROAD-SCENARIO-Master_Route".
No route point may lie inside a pond, and no route segment may pass through
one (a stretch of positive length inside it); running along a pond's edge
is allowed. Every plot of a run must have its route.
"""
import os
import sys

from shapely import wkt
from shapely.geometry import LineString, Point, Polygon

from checklib import check, load_strict, run_core_tests

LAYER = "3D-ROAD-SCENARIO-Master_Route"
TESTS = "ContourRoute.AgreesWithThePythonSearch:ContourRoute.PondBetweenThePicksIsWalkedRound:RouteRun.PondSites"
# Cases and runs that must be there, with their number of routes.
CASES = ["strip_pond", "ell_pond", "pond_between"]
RUNS = {"ca_phe": 2, "ao": 2}


def pond_faults(route, ponds):
    """Points of the route inside a pond and segments through one; and the
    route's least clearance from the ponds' edges."""
    inside = through = 0
    clearance = float("inf")
    line = LineString([p[:2] for p in route])
    for pond in ponds:
        inside += sum(pond.contains(Point(p[:2])) for p in route)
        for a, b in zip(route, route[1:]):
            seg = LineString([a[:2], b[:2]])
            if seg.intersects(pond) and seg.intersection(pond).length > 1e-9:
                through += 1
        clearance = min(clearance, line.distance(pond.exterior))
    return inside, through, clearance


def check_route(what, route, ponds):
    check(len(route) >= 20, f"{what}: route of {len(route)} points")
    inside, through, clearance = pond_faults(route, ponds)
    check(inside == 0 and through == 0,
          f"{what}: {inside} route points inside a pond, {through} segments through one")
    print(f"  {what}: {len(route)} points, {len(ponds)} pond(s), clearance {clearance:.3f} m")


def fixture_routes(out):
    for case in CASES:
        path = os.path.join(out, case + ".txt")
        check(os.path.exists(path), f"no route written for {case}")
        with open(path) as f:
            lines = f.read().splitlines()
        plot = wkt.loads(lines[0])
        ponds = [Polygon(r) for r in plot.interiors]
        check(ponds, f"{case}: the plot has no pond")
        route = [tuple(float(v) for v in t.split()) for t in lines[1:]]
        check_route(case, route, ponds)


def run_routes(out):
    for folder, count in RUNS.items():
        d = os.path.join(out, folder)
        plan = load_strict(os.path.join(d, "2D_Result_auto_route_DuAn_.dxf"))
        rings = []
        for block in plan.blocks:
            for e in block:
                if e.dxftype() == "LWPOLYLINE" and e.dxf.layer.endswith("_RANH") and e.closed:
                    pts = [tuple(p) for p in e.get_points("xy")]
                    rings.append(Polygon(pts))
        # A pond is an outline that lies inside another.
        ponds = [r for r in rings if any(o is not r and o.contains(r) for o in rings)]
        check(len(ponds) >= 2, f"{folder}: the plan draws {len(ponds)} ponds")
        doc = load_strict(os.path.join(d, "3D_Result_auto_route_DuAn_.dxf"))
        routes = doc.modelspace().query(f'POLYLINE[layer=="{LAYER}"]')
        check(len(routes) == count, f"{folder}: {len(routes)} routes, expected {count}")
        for k, r in enumerate(routes):
            route = [tuple(v.dxf.location) for v in r.vertices]
            check_route(f"{folder} route {k + 1}", route, ponds)


def main():
    out = run_core_tests(sys.argv[1], sys.argv[2], "route_ponds", "LW_ROUTE_PONDS_OUT", TESTS)
    fixture_routes(out)
    run_routes(out)
    print("route ponds: ok")


if __name__ == "__main__":
    main()
