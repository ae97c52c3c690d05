"""Reads the outputs of whole runs over a plot with a pond (a KML inner
boundary) back with independent readers.

Usage: plot_holes_check.py <core_tests> <out_dir>

core_tests (PlotHolesForCheck.*) writes a "contour" run with the mesh, the
contours and the terrace lines, and a "generate_straight_rows" run, over
tests/data/kml/lo_co_ao.kml, and a "contour" run with contours and terrace
lines over tests/data/kml/lo_ao_hep.kml (a pond and a notch narrower than
the contour grid). Every drawing must load with ezdxf's strict
reader; the plan must draw the pond's outline beside the plot's; the area
table must give the plot's area less the pond's; no mesh face, contour,
terrace line or contour of the KML export may lie inside the pond (contours
and terrace lines not even by 1 cm, nor outside the plot), and
every planting row must keep the border offset from the pond's edge.
"""
import csv
import io
import math
import os
import sys
import xml.etree.ElementTree as ET

from checklib import check, load_strict, run_core_tests

BORDER = 1.5  # the planting dialog's default border offset, m
KML = "{http://www.opengis.net/kml/2.2}"


def ring_area(pts):
    return abs(sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(pts, pts[1:] + pts[:1]))) / 2.0


def inside(p, ring):
    x, y = p
    hit = False
    for (ax, ay), (bx, by) in zip(ring, ring[1:] + ring[:1]):
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            hit = not hit
    return hit


def point_segment(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy)))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def crosses(a, b, c, d):
    def side(p, q, r):
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
    return side(a, b, c) * side(a, b, d) < 0 and side(c, d, a) * side(c, d, b) < 0


def distance_to_ring(a, b, ring):
    """Distance of segment a-b from the area of a ring (0 when it enters it)."""
    edges = list(zip(ring, ring[1:] + ring[:1]))
    if inside(a, ring) or inside(b, ring) or any(crosses(a, b, c, d) for c, d in edges):
        return 0.0
    return min(min(point_segment(c, a, b), point_segment(a, c, d), point_segment(b, c, d)) for c, d in edges)


def deep_inside(p, ring, margin):
    edges = list(zip(ring, ring[1:] + ring[:1]))
    return inside(p, ring) and min(point_segment(p, c, d) for c, d in edges) > margin


def plan_outlines(plan):
    """The plot's two closed outlines on its "_RANH" layer: (plot, pond)."""
    rings = []
    for block in plan.blocks:
        for e in block:
            if e.dxftype() == "LWPOLYLINE" and e.dxf.layer.endswith("_RANH"):
                check(e.closed, f"outline on {e.dxf.layer} not closed")
                pts = [tuple(p) for p in e.get_points("xy")]
                rings.append(pts[:-1] if pts[0] == pts[-1] else pts)
    check(len(rings) == 2, f"plan holds {len(rings)} outlines of the plot, not 2 (plot and pond)")
    rings.sort(key=ring_area, reverse=True)
    return rings


def table_area(path):
    text = open(path, "rb").read().decode("utf-8-sig")
    rows = [r for r in csv.reader(io.StringIO(text, newline="")) if len(r) == 5]
    check(len(rows) == 2 and rows[1][2] == "Lô Ao", f"table rows {rows}")
    return rows[1][3]


def kml_rings(name):
    """The plot's outer ring and its pond, in longitude/latitude, as the site's KML gives them."""
    site = ET.parse(os.path.join(os.path.dirname(__file__), "..", "data", "kml", name)).getroot()
    rings = []
    for part in ("outerBoundaryIs", "innerBoundaryIs"):
        c = site.find(f".//{KML}{part}//{KML}coordinates")
        rings.append([tuple(float(v) for v in t.split(",")[:2]) for t in c.text.split()][:-1])
    return rings


def near_or_inside(q, ring, margin):
    return inside(q, ring) or min(point_segment(q, c, d) for c, d in zip(ring, ring[1:] + ring[:1])) <= margin


def check_contour_run(d, plot, pond, kml):
    """Mesh faces stay out of the pond; contours and terrace lines are cut at
    the plot's edges: no point of them, every 0.25 m along each segment, lies
    in the pond or outside the plot by more than 1 cm; nor does any vertex of
    the KML export's lines, in longitude/latitude. Returns the mesh's face
    count and area and the counts of contours and terrace lines."""
    doc = load_strict(os.path.join(d, "3D_Result_contour_DuAn_.dxf"))
    mesh = contours = lines = 0
    mesh_area = 0.0
    for e in doc.modelspace():
        if e.dxftype() == "3DFACE" and e.dxf.layer.startswith("3D-MESH"):
            tri = [(v[0], v[1]) for v in (e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx2)]
            mesh += 1
            mesh_area += ring_area(tri)
            c = (sum(p[0] for p in tri) / 3, sum(p[1] for p in tri) / 3)
            check(not deep_inside(c, pond, 0.5), f"mesh face at {c} inside the pond")
        elif e.dxftype() == "POLYLINE" and e.dxf.layer.startswith(("3D-CONTOUR", "3D-TERRACE_LINE")):
            pts = [(v.dxf.location[0], v.dxf.location[1]) for v in e.vertices]
            contours += e.dxf.layer.startswith("3D-CONTOUR")
            lines += e.dxf.layer.startswith("3D-TERRACE_LINE")
            for a, b in zip(pts, pts[1:]):
                n = 1 + int(math.hypot(b[0] - a[0], b[1] - a[1]) / 0.25)
                for q in [(a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n) for k in range(n + 1)]:
                    check(not deep_inside(q, pond, 0.01), f"{e.dxf.layer}: segment {a} - {b} inside the pond at {q}")
                    check(near_or_inside(q, plot, 0.01), f"{e.dxf.layer}: segment {a} - {b} outside the plot at {q}")
    # About 1 cm in degrees.
    lonlat_plot, lonlat_pond = kml_rings(kml)
    root = ET.parse(os.path.join(d, "LOAMWRIGHT_3D_KML_DuAn.kml")).getroot()
    n = 0
    for c in root.iter(f"{KML}coordinates"):
        for t in c.text.split():
            p = tuple(float(v) for v in t.split(",")[:2])
            n += 1
            check(not deep_inside(p, lonlat_pond, 1e-7), f"KML export {kml}: vertex {p} inside the pond")
            check(near_or_inside(p, lonlat_plot, 1e-7), f"KML export {kml}: vertex {p} outside the plot")
    check(n > 100, f"KML export holds {n} vertices")
    return mesh, mesh_area, contours, lines


def main():
    out_dir = run_core_tests(sys.argv[1], sys.argv[2], "plot_holes", "LW_HOLES_OUT", "PlotHolesForCheck.*")

    d = os.path.join(out_dir, "contour")
    plot, pond = plan_outlines(load_strict(os.path.join(d, "2D_Result_contour_DuAn_.dxf")))
    net = ring_area(plot) - ring_area(pond)
    check(ring_area(pond) > 2500, f"pond of {ring_area(pond):.1f} m2")
    got = table_area(os.path.join(d, "THONG_KE_SO_DO_FINAL_2025-03-05-140709.csv"))
    check(got == f"{net / 10000:.2f} ha", f"table gives {got}, the plot less its pond is {net / 10000:.4f} ha")

    mesh, mesh_area, contours, lines = check_contour_run(d, plot, pond, "lo_co_ao.kml")
    check(mesh > 0 and contours > 10 and lines > 0, f"{mesh} faces, {contours} contours, {lines} terrace lines")
    check(abs(mesh_area - net) < 0.005 * net, f"mesh covers {mesh_area:.1f} m2, the plot less its pond {net:.1f} m2")

    # A pond and a notch narrower than the contour grid's cells.
    d = os.path.join(out_dir, "narrow")
    plot, pond = plan_outlines(load_strict(os.path.join(d, "2D_Result_contour_DuAn_.dxf")))
    _, _, contours, lines = check_contour_run(d, plot, pond, "lo_ao_hep.kml")
    check(contours > 20 and lines > 10, f"narrow pond: {contours} contours, {lines} terrace lines")

    d = os.path.join(out_dir, "planting")
    plot, pond = plan_outlines(load_strict(os.path.join(d, "2D_Result_generate_straight_rows_DuAn_.dxf")))
    doc = load_strict(os.path.join(d, "3D_Result_generate_straight_rows_DuAn_.dxf"))
    rows = near = 0
    for e in doc.modelspace():
        if e.dxftype() != "LWPOLYLINE" or "PLANT_ROWS" not in e.dxf.layer:
            continue
        rows += 1
        pts = [tuple(p) for p in e.get_points("xy")]
        gap = min(distance_to_ring(a, b, pond) for a, b in zip(pts, pts[1:]))
        check(gap >= BORDER - 0.01, f"row {pts[0]} - {pts[-1]} only {gap:.3f} m from the pond")
        near += gap < BORDER + 3.0
    check(rows > 50 and near > 5, f"{rows} rows, {near} beside the pond")
    print("plot holes: ok")


if __name__ == "__main__":
    main()
