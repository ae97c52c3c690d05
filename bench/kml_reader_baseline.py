#!/usr/bin/python3
"""Baseline for kml_reader_bench, pair by pair beside it: GDAL's KML driver
reading the same bytes (from /vsimem/), and for the plot with ponds also
GEOS's validity test of the whole polygon through shapely, which is what a
competent user would reach for to find the ponds that overlap. Outside the
timing, GDAL must find the rings and Placemarks our reader saw: every pond
ring (ours keeps all but the one given twice) and every Placemark."""
import os
import sys

from osgeo import gdal, ogr
from shapely import wkb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402

gdal.UseExceptions()


def num(v):
    return f"{v:.9f}"


def ponds_kml(n):
    """The bench's plot: n slanted ponds side by side, one given twice."""
    out = ['<kml xmlns="http://www.opengis.net/kml/2.2"><Placemark><name>Ao</name><Polygon><outerBoundaryIs>'
           "<LinearRing><coordinates>0,0 4,0 4,2 0,2 0,0</coordinates></LinearRing></outerBoundaryIs>"]
    dx = 2.0 / n
    w = 0.4 * dx
    twice = ""
    for i in range(n):
        x = 0.1 + i * dx
        ring = (f"{num(x)},0.1 {num(x + w)},0.1 {num(x + w + 1)},0.47 {num(x + 1)},0.47 {num(x)},0.1")
        out.append(f"<innerBoundaryIs><LinearRing><coordinates>{ring}</coordinates></LinearRing></innerBoundaryIs>")
        if i == n // 2:
            twice = ring
    out.append(f"<innerBoundaryIs><LinearRing><coordinates>{twice}</coordinates></LinearRing></innerBoundaryIs>")
    out.append("</Polygon></Placemark></kml>")
    return "".join(out)


def placemarks_kml():
    """The bench's file of about 120 MB of point Placemarks."""
    parts = ['<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Folder><name>Cây</name>']
    size = len(parts[0].encode())
    count = 0
    while size < 120_000_000:
        fields = "".join(f'<SimpleData name="f{k}">{count * 7 + k}</SimpleData>' for k in range(12))
        p = (f'<Placemark><name>Cây {count}</name><ExtendedData><SchemaData schemaUrl="#t">{fields}'
             f"</SchemaData></ExtendedData><Point><coordinates>{num(105 + (count % 1000) * 1e-4)},"
             f"{num(10 + (count // 1000) * 1e-4)},0</coordinates></Point></Placemark>\n")
        parts.append(p)
        size += len(p.encode())
        count += 1
    parts.append("</Folder></Document></kml>")
    return "".join(parts).encode(), count


def gdal_features(data):
    path = "/vsimem/site.kml"
    gdal.FileFromMemBuffer(path, data)
    try:
        ds = ogr.GetDriverByName("KML").Open(path)
        feats = []
        for layer in ds:
            for f in layer:
                g = f.GetGeometryRef()
                feats.append(bytes(g.ExportToWkb()) if g is not None else None)
        ds = None
        return feats
    finally:
        gdal.Unlink(path)


def gdal_read_and_validate(data):
    feats = gdal_features(data)
    poly = wkb.loads(feats[0])
    return len(poly.interiors), poly.is_valid


for n in (5000, 10000):
    data = ponds_kml(n).encode()
    rings, valid = gdal_read_and_validate(data)
    if rings != n + 1 or valid:
        pairs.fail(f"GDAL read {rings} ponds (valid {valid}); the bench keeps {n} of {n + 1}")
    case = f"BM_KmlRead_SlantedPonds/{n}"
    ours, base = [], []
    for _ in range(pairs.PAIRS):
        ours.append(pairs.run_ours("kml_reader_bench", f"{case}$")[case])
        ms, _ = pairs.timed(lambda: gdal_read_and_validate(data))
        base.append(ms)
    pairs.report(f"plot with {n} slanted ponds and one given twice", ours,
                 {"GDAL KML driver + GEOS is_valid": base})

data, count = placemarks_kml()
if len(gdal_features(data)) != count:
    pairs.fail("GDAL did not read every Placemark")
case = "BM_KmlRead_ManyPlacemarks/iterations:1"
ours, base = [], []
for _ in range(pairs.PAIRS):
    ours.append(pairs.run_ours("kml_reader_bench", "BM_KmlRead_ManyPlacemarks")[case])
    ms, _ = pairs.timed(lambda: gdal_features(data))
    base.append(ms)
pairs.report(f"{count} point Placemarks, {len(data) / 1e6:.0f} MB", ours, {"GDAL KML driver": base})
