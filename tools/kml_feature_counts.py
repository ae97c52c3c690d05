#!/usr/bin/python3
"""Independent count of the features a site KML gives (Placemarks of the
KML 2.2 namespace, of the older Google Earth ones or of none; per Placemark
its first Point, Polygon and LineString that have usable coordinates). Used to fix the expected counts of the reader's
tests over the real sample files: /usr/bin/python3 tools/kml_feature_counts.py FILE..."""
import sys
import xml.etree.ElementTree as ET

NAMESPACES = ["http://www.opengis.net/kml/2.2", "http://earth.google.com/kml/2.2",
              "http://earth.google.com/kml/2.1", "http://earth.google.com/kml/2.0"]


def coords(text):
    out = []
    for tok in (text or "").split():
        parts = tok.split(",")
        if len(parts) < 2:
            continue
        try:
            lon, lat = float(parts[0]), float(parts[1])
        except ValueError:
            continue
        if lon != lon or lat != lat or abs(lon) == float("inf") or abs(lat) == float("inf"):
            continue
        out.append((lon, lat))
    return out


def kml_tags(local):
    return {local} | {"{%s}%s" % (ns, local) for ns in NAMESPACES}


def first_below(el, local):
    tags = kml_tags(local)
    for e in el.iter():
        if e is not el and e.tag in tags:
            return e
    return None


def count(path):
    root = ET.parse(path).getroot()
    n = {"Point": 0, "Polygon": 0, "LineString": 0}
    for pm in (e for e in root.iter() if e.tag in kml_tags("Placemark")):
        for kind in ("Point", "Polygon", "LineString"):
            g = first_below(pm, kind)
            if g is None:
                continue
            c = first_below(g, "coordinates")
            if c is None:
                continue
            pts = coords(c.text)
            if kind == "Point" and len(pts) >= 1:
                n[kind] += 1
            elif kind == "LineString" and len(pts) >= 2:
                n[kind] += 1
            elif kind == "Polygon" and len(pts) >= 3:
                if pts[0] != pts[-1]:
                    pts.append(pts[0])
                if len(pts) >= 4:
                    n[kind] += 1
    return n


for p in sys.argv[1:]:
    n = count(p)
    print(p.split("/")[-1], sum(n.values()), n["Point"], n["Polygon"], n["LineString"])
