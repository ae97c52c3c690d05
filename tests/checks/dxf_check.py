"""Reads the DXF sample drawing back with two independent readers.

Usage: dxf_check.py <core_tests> <out_dir>

core_tests writes sample.dxf and sample.expected.json (what was put into the
drawing). The drawing must
  (a) load with ezdxf's strict reader, and ezdxf's audit must find nothing to
      fix and no error; every space must hold exactly the expected entities;
  (b) read through GDAL's DXF driver with the same entity counts and
      coordinates in model space and in the block definitions.
"""
import json
import logging
import math
import os
import subprocess
import sys


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)


def same_values(got, want, what):
    if len(got) != len(want):
        fail(f"{what}: {len(got)} values, expected {len(want)}: {got} vs {want}")
    for g, w in zip(got, want):
        if not close(g, w):
            fail(f"{what}: {got} != {want}")


def write_sample(core_tests, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    env = dict(os.environ, LW_DXF_SAMPLE_DIR=out_dir)
    r = subprocess.run([core_tests, "--gtest_filter=DxfSample.*"], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        print(r.stdout, r.stderr)
        fail("core_tests could not write the sample")


def ezdxf_values(e):
    t = e.dxftype()
    d = e.dxf
    if t == "LINE":
        return [*d.start, *d.end]
    if t == "CIRCLE":
        return [*d.center, d.radius]
    if t == "ARC":
        return [*d.center, d.radius, d.start_angle, d.end_angle]
    if t == "LWPOLYLINE":
        return [c for p in e.get_points("xy") for c in p]
    if t == "POLYLINE":
        return [c for v in e.vertices for c in v.dxf.location]
    if t == "3DFACE":
        return [*d.vtx0, *d.vtx1, *d.vtx2, *d.vtx3]
    if t == "INSERT":
        return [*d.insert, d.xscale, d.yscale, d.zscale, d.rotation]
    fail(f"unexpected entity type {t}")


class _Collect(logging.Handler):
    def __init__(self):
        super().__init__(logging.WARNING)
        self.records = []

    def emit(self, record):
        self.records.append(record.getMessage())


def check_ezdxf(path, expected):
    import ezdxf
    # ezdxf mends some faults silently while loading and only logs them.
    collect = _Collect()
    logging.getLogger("ezdxf").addHandler(collect)
    doc = ezdxf.readfile(path)  # strict: raises on structure errors
    auditor = doc.audit()
    if collect.records:
        for m in collect.records:
            print("  ezdxf:", m)
        fail("ezdxf logged warnings while loading")
    if auditor.has_errors or auditor.has_fixes:
        for entry in auditor.errors + auditor.fixes:
            print("  audit:", entry.message)
        fail("ezdxf audit reported fixes or errors")
    if doc.dxfversion != "AC1032":
        fail(f"version {doc.dxfversion}")

    for space in expected["spaces"]:
        name = space["space"]
        layout = doc.modelspace() if name == "*Model_Space" else doc.blocks.get(name)
        if layout is None:
            fail(f"block {name} missing")
        got = list(layout)
        want = space["entities"]
        if len(got) != len(want):
            fail(f"{name}: {len(got)} entities, expected {len(want)}")
        for e, w in zip(got, want):
            what = f"{name}/{w['type']}"
            if e.dxftype() != w["type"]:
                fail(f"{what}: got {e.dxftype()}")
            if e.dxf.layer != w["layer"]:
                fail(f"{what}: layer {e.dxf.layer!r} != {w['layer']!r}")
            if e.dxf.get("color", 256) != w["color"]:
                fail(f"{what}: colour {e.dxf.get('color', 256)} != {w['color']}")
            same_values(ezdxf_values(e), w["values"], what)
            if "closed" in w and bool(e.is_closed) != w["closed"]:
                fail(f"{what}: closed flag")
            if "block" in w and e.dxf.name != w["block"]:
                fail(f"{what}: block {e.dxf.name!r}")
            if not doc.layers.has_entry(e.dxf.layer):
                fail(f"{what}: layer {e.dxf.layer!r} has no table entry")

    dashed = doc.layers.get("RANH_GIỚI")
    if dashed.dxf.linetype != "DASHED" or dashed.dxf.lineweight != 35 or dashed.dxf.color != 1:
        fail("layer RANH_GIỚI lost its line type, weight or colour")
    if "DASHED" not in doc.linetypes:
        fail("DASHED line type missing")
    print(f"ezdxf: strict load and audit clean, {sum(len(s['entities']) for s in expected['spaces'])} entities match")


def check_strict(path):
    """Strict load and clean audit of a further sample drawing."""
    import ezdxf
    collect = _Collect()
    logging.getLogger("ezdxf").addHandler(collect)
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    logging.getLogger("ezdxf").removeHandler(collect)
    if collect.records or auditor.has_errors or auditor.has_fixes:
        for m in collect.records + [e.message for e in auditor.errors + auditor.fixes]:
            print("  ", m)
        fail(f"{os.path.basename(path)}: not clean")
    print(f"ezdxf: {os.path.basename(path)} clean, {len(doc.modelspace())} model space entities")


GDAL_SUBCLASS = {
    "LINE": "AcDbLine", "ARC": "AcDbArc", "CIRCLE": "AcDbCircle", "LWPOLYLINE": "AcDbPolyline",
    "POLYLINE": "AcDb3dPolyline", "3DFACE": "AcDbFace", "INSERT": "AcDbBlockReference",
}


def gdal_points(geom):
    """All vertices of a geometry as flat x, y, z lists (rings without their closing point)."""
    from osgeo import ogr
    pts = []
    flat = ogr.GT_Flatten(geom.GetGeometryType())
    if flat == ogr.wkbPolygon:
        ring = geom.GetGeometryRef(0)
        n = ring.GetPointCount()
        for i in range(n - 1 if n > 1 else n):
            pts.append(ring.GetPoint(i))
    elif flat == ogr.wkbPoint:
        pts.append(geom.GetPoint(0))
    else:
        for i in range(geom.GetPointCount()):
            pts.append(geom.GetPoint(i))
    return pts


def check_gdal_geometry(geom, w, what, base):
    t = w["type"]
    v = list(w["values"])
    # Block contents come out relative to the block's base point.
    for i in range(0, {"LINE": 6, "LWPOLYLINE": len(v), "POLYLINE": len(v), "3DFACE": 12}.get(t, 3)):
        dims = 2 if t == "LWPOLYLINE" else 3
        v[i] -= base[i % dims]
    pts = gdal_points(geom)
    if t == "LINE":
        same_values([c for p in pts for c in p], v, what)
    elif t in ("LWPOLYLINE", "POLYLINE"):
        got = [c for p in pts for c in (p[:2] if t == "LWPOLYLINE" else p)]
        if w.get("closed") and len(got) > len(v):
            got = got[:len(v)]
        same_values(got, v, what)
    elif t == "3DFACE":
        got = [c for p in pts for c in p]
        want = v if v[6:9] != v[9:12] else v[:9]
        same_values(got[:len(want)], want, what)
    elif t in ("CIRCLE", "ARC"):
        cx, cy, cz, r = v[:4]
        for p in pts:
            if not math.isclose(math.hypot(p[0] - cx, p[1] - cy), r, rel_tol=1e-9):
                fail(f"GDAL {what}: point {p} off the circle")
        if t == "ARC":
            # GDAL may trace the arc from either end; the ends must sit at the
            # start and end angles and the points between on the
            # counter-clockwise sweep from start to end.
            def at(deg):
                return (cx + r * math.cos(math.radians(deg)), cy + r * math.sin(math.radians(deg)))

            def near(p, q):
                return math.hypot(p[0] - q[0], p[1] - q[1]) <= 1e-9 * r

            ends = [pts[0], pts[-1]]
            s, e = at(v[4]), at(v[5])
            if not ((near(ends[0], s) and near(ends[1], e)) or (near(ends[0], e) and near(ends[1], s))):
                fail(f"GDAL {what}: arc ends {ends} not at its angles")
            sweep = (v[5] - v[4]) % 360.0
            for p in pts[1:-1]:
                a = (math.degrees(math.atan2(p[1] - cy, p[0] - cx)) - v[4]) % 360.0
                if a > sweep + 1e-9:
                    fail(f"GDAL {what}: arc runs the wrong way")
    elif t == "INSERT":
        same_values(list(pts[0]), v[:3], what)


def check_gdal(path, expected):
    from osgeo import gdal, ogr
    gdal.UseExceptions()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    gdal.SetConfigOption("DXF_INLINE_BLOCKS", "FALSE")
    # Drawings of R2007 and later are UTF-8 whatever $DWGCODEPAGE says; GDAL
    # (up to 3.10 at least) decodes them by $DWGCODEPAGE unless told.
    gdal.SetConfigOption("DXF_ENCODING", "UTF-8")
    ds = ogr.Open(path)
    if ds is None:
        fail("GDAL cannot open the drawing")

    def check_feature(f, w, what, base):
        sub = f.GetField("SubClasses") or ""
        if GDAL_SUBCLASS[w["type"]] not in sub:
            fail(f"GDAL {what}: subclasses {sub!r}")
        if f.GetField("Layer") != w["layer"]:
            fail(f"GDAL {what}: layer {f.GetField('Layer')!r} != {w['layer']!r}")
        if w["type"] == "INSERT" and f.GetField("BlockName") != w["block"]:
            fail(f"GDAL {what}: block {f.GetField('BlockName')!r}")
        check_gdal_geometry(f.GetGeometryRef(), w, what, base)

    feats = list(ds.GetLayerByName("entities"))
    want = next(s for s in expected["spaces"] if s["space"] == "*Model_Space")["entities"]
    if len(feats) != len(want):
        fail(f"GDAL entities: {len(feats)} features, expected {len(want)}")
    for f, w in zip(feats, want):
        check_feature(f, w, f"*Model_Space/{w['type']}", [0, 0, 0])

    # GDAL gives each block reference in a block as a feature of its own and
    # merges the rest of the block's line work into one geometry.
    by_block = {}
    for f in ds.GetLayerByName("blocks"):
        by_block.setdefault(f.GetField("Block"), []).append(f)
    for space in expected["spaces"]:
        name = space["space"]
        if name == "*Model_Space":
            continue
        base = space["base"]
        got = by_block.get(name, [])
        inserts = [w for w in space["entities"] if w["type"] == "INSERT"]
        others = [w for w in space["entities"] if w["type"] != "INSERT"]
        got_inserts = [f for f in got if "AcDbBlockReference" in (f.GetField("SubClasses") or "")]
        got_others = [f for f in got if f not in got_inserts]
        if len(got_inserts) != len(inserts) or len(got_others) != (1 if others else 0):
            fail(f"GDAL block {name}: {len(got_inserts)} references and {len(got_others)} merged features")
        for f, w in zip(got_inserts, inserts):
            check_feature(f, w, f"{name}/INSERT", base)
        if others:
            geom = got_others[0].GetGeometryRef()
            n = geom.GetGeometryCount() if geom.GetGeometryCount() and len(others) > 1 else 1
            parts = [geom.GetGeometryRef(i) for i in range(n)] if len(others) > 1 else [geom]
            if len(parts) != len(others):
                fail(f"GDAL block {name}: {len(parts)} parts, expected {len(others)}")
            for g, w in zip(parts, others):
                check_gdal_geometry(g, w, f"{name}/{w['type']}", base)
    print(f"GDAL: {len(feats)} model space features and {len(by_block)} blocks match")


def main():
    core_tests, out_dir = sys.argv[1], os.path.join(sys.argv[2], "dxf")
    write_sample(core_tests, out_dir)
    path = os.path.join(out_dir, "sample.dxf")
    with open(os.path.join(out_dir, "sample.expected.json"), encoding="utf-8") as fh:
        expected = json.load(fh)
    check_ezdxf(path, expected)
    check_gdal(path, expected)
    sheet = os.path.join(out_dir, "stroke_font.dxf")
    check_strict(sheet)
    print("OK")


if __name__ == "__main__":
    main()
