"""Compares the features the KML reader gives for the real sample KML files
with what GDAL's KML driver reads from them.

Usage: kml_read_check.py <core_tests> <out_dir>

core_tests (KmlReadForCheck.WritesTheFeatureLists) writes one list per file
of /work/shared/data/real/kml: a line per feature with its name, its type and
its number of positions. GDAL gives one feature per Placemark; the reader
gives the first point, polygon and line string of each (a MultiGeometry's
first of each kind), named "Layer" when the Placemark has no name (GDAL
gives an empty name), its polygons closed. The two lists must hold the same
lines, whatever their order (GDAL groups Placemarks by folder).
"""
import collections
import os
import sys

from osgeo import gdal

from checklib import check, fail, run_core_tests

KINDS = {"POINT": "Point", "POLYGON": "Polygon", "LINESTRING": "LineString"}


def parts(g):
    if g.GetGeometryName() in KINDS:
        yield g
    else:
        for i in range(g.GetGeometryCount()):
            yield from parts(g.GetGeometryRef(i))


def positions(kind, g):
    if kind == "Point":
        return 0 if g.IsEmpty() else 1
    if kind == "LineString":
        return g.GetPointCount()
    ring = g.GetGeometryRef(0)
    if ring is None or ring.GetPointCount() == 0:
        return 0
    n = ring.GetPointCount()
    return n + (ring.GetPoint_2D(0) != ring.GetPoint_2D(n - 1))


def gdal_lines(path):
    ds = gdal.OpenEx(path, gdal.OF_VECTOR, allowed_drivers=["KML"])
    check(ds is not None, f"GDAL's KML driver cannot open {path}")
    out = collections.Counter()
    for li in range(ds.GetLayerCount()):
        for feat in ds.GetLayer(li):
            g = feat.GetGeometryRef()
            if g is None:
                continue
            first = {}
            for p in parts(g):
                first.setdefault(KINDS[p.GetGeometryName()], p)
            for kind in ("Point", "Polygon", "LineString"):
                if kind in first:
                    n = positions(kind, first[kind])
                    if n:
                        out[(feat.GetField("Name") or "", kind, n)] += 1
    return out


def our_lines(path):
    out = collections.Counter()
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, kind, n = line.rstrip("\n").split("\t")
            out[("" if name == "Layer" else name, kind, int(n))] += 1
    return out


def main():
    gdal.UseExceptions()
    gdal.SetConfigOption("CPL_LOG", os.devnull)
    out = run_core_tests(sys.argv[1], sys.argv[2], "kml_read", "LW_KML_READ_OUT",
                         "KmlReadForCheck.WritesTheFeatureLists")
    samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "data", "real",
                           "kml")
    lists = sorted(f for f in os.listdir(out) if f.endswith(".tsv"))
    check(len(lists) >= 10, f"expected a list per sample file, found {lists}")
    for name in lists:
        ours = our_lines(os.path.join(out, name))
        theirs = gdal_lines(os.path.join(samples, name[:-len(".tsv")]))
        if ours != theirs:
            fail(f"{name[:-4]}: only in ours {sorted((ours - theirs).items())[:5]}, "
                 f"only in GDAL's {sorted((theirs - ours).items())[:5]}")
        print(f"{name[:-4]}: {sum(ours.values())} features as GDAL reads them")
    print("OK")


main()
