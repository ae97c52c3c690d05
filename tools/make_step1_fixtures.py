#!/usr/bin/python3
"""Writes the expected sampling point files of the Step 1 tests with an
independent toolchain (shapely for containment, centroid and interpolation,
lxml for the XML). Run: /usr/bin/python3 tools/make_step1_fixtures.py
Output: tests/data/kml/expected_step1_grid.kml, expected_step1_line.kml."""
import math
import os

from lxml import etree
from shapely.geometry import LineString, Point, Polygon
from shapely.prepared import prep

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "data", "kml")
NS = "http://www.opengis.net/kml/2.2"


def arange(a, b, s):
    n = max(0, math.ceil((b - a) / s))
    return [a + k * s for k in range(n)]


def grid(poly, step_m):
    lat_center = poly.centroid.y
    step_lat = step_m / 111132.0
    step_lon = step_m / (111320.0 * math.cos(math.radians(lat_center)))
    minx, miny, maxx, maxy = poly.bounds
    xs = arange(minx - step_lon, maxx + step_lon, step_lon)
    ys = arange(miny - step_lat, maxy + step_lat, step_lat)
    pp = prep(poly)
    pts = [(x, y) for y in ys for x in xs if pp.contains(Point(x, y))]
    pts += list(poly.exterior.coords)
    return pts


def line(geom, step_m):
    n = max(1, int(geom.length * 111132.0 / step_m))
    return [geom.interpolate(i / n, normalized=True).coords[0] for i in range(n + 1)]


def document(title, pts):
    root = etree.Element("{%s}kml" % NS, nsmap={None: NS})
    doc = etree.SubElement(root, "Document")
    folder = etree.SubElement(doc, "Folder")
    etree.SubElement(folder, "name").text = title
    for x, y in pts:
        pm = etree.SubElement(folder, "Placemark")
        pt = etree.SubElement(pm, "Point")
        etree.SubElement(pt, "coordinates").text = "%r,%r,0" % (x, y)
    return etree.tostring(root, pretty_print=True, xml_declaration=True, encoding="UTF-8")


GRID_RING = [(106.6001, 10.5002), (106.6005, 10.5001), (106.6007, 10.5004), (106.6004, 10.5006),
             (106.60035, 10.50035), (106.6002, 10.5005), (106.6001, 10.5002)]
LINE = [(106.0, 10.0), (106.001, 10.0005), (106.0015, 10.002)]

with open(os.path.join(OUT, "expected_step1_grid.kml"), "wb") as f:
    f.write(document("Lô A & <B>_GRID_7m", grid(Polygon(GRID_RING), 7.5)))
with open(os.path.join(OUT, "expected_step1_line.kml"), "wb") as f:
    f.write(document("Đường 1_LINE_25m", line(LineString(LINE), 25.0)))
