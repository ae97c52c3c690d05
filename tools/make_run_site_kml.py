"""Writes tests/data/run/doi_che.kml: a hillside farm of 24 plots with a
survey mark, an inner road and a nearly closed boundary line, for whole-run
tests. Run from the repository root: /usr/bin/python3 tools/make_run_site_kml.py
"""
import math

LON0, LAT0, DLON, DLAT = 105.30, 20.80, 0.0007, 0.0005


def ring(cx, cy, n=12):
    pts = []
    for k in range(n):
        a = 2 * math.pi * (k + 0.5) / n
        w = 1.0 + 0.05 * math.sin(5 * a)
        pts.append((cx + 0.00028 * w * math.cos(a), cy + 0.0002 * w * math.sin(a)))
    pts.append(pts[0])
    return pts


def coords(pts, h=0):
    return " ".join(f"{x:.8f},{y:.8f},{h}" for x, y in pts)


marks = []
marks.append(("Mốc_00 cổng", "mốc gốc", f"<Point><coordinates>{LON0 - 0.0002:.8f},{LAT0 - 0.0002:.8f},0"
              "</coordinates></Point>"))
for i in range(24):
    cx, cy = LON0 + (i % 6) * DLON, LAT0 + (i // 6) * DLAT
    desc = "đất dốc, trồng chè" if i % 5 == 0 else ""
    marks.append((f"Lô {i + 1}", desc, "<Polygon><outerBoundaryIs><LinearRing><coordinates>"
                  + coords(ring(cx, cy)) + "</coordinates></LinearRing></outerBoundaryIs></Polygon>"))
road = [(LON0 - 0.0003, LAT0 - 0.0003), (LON0 + 0.002, LAT0 - 0.0003), (LON0 + 0.004, LAT0 + 0.0004)]
marks.append(("Đường nội bộ", "", "<LineString><coordinates>" + coords(road) + "</coordinates></LineString>"))
gap = [(LON0 + 0.0045, LAT0), (LON0 + 0.0050, LAT0), (LON0 + 0.0050, LAT0 + 0.0004),
       (LON0 + 0.0045, LAT0 + 0.0004), (LON0 + 0.0045, LAT0 + 0.00001)]
marks.append(("Ranh hở", "=1+1", "<LineString><coordinates>" + coords(gap) + "</coordinates></LineString>"))

out = ['<?xml version="1.0" encoding="UTF-8"?>', '<kml xmlns="http://www.opengis.net/kml/2.2">', "  <Document>",
       "    <name>Đồi chè</name>"]
for name, desc, geom in marks:
    out.append("    <Placemark>")
    out.append(f"      <name>{name}</name>")
    if desc:
        out.append(f"      <description>{desc}</description>")
    out.append(f"      {geom}")
    out.append("    </Placemark>")
out += ["  </Document>", "</kml>", ""]
with open("tests/data/run/doi_che.kml", "w", encoding="utf-8") as f:
    f.write("\n".join(out))
