"""Reads the KML files of the contour and planting runs back with independent
readers.

Usage: kml_export_check.py <core_tests> <out_dir>

1. core_tests (KmlExportForCheck.*) writes the KML files of three sample
   runs in EPSG:32648 (terraced hill with contours; planting rows with and
   without beds) and input.json, the writer's input in local metres. From
   that input this script works out on its own which folders and placemarks
   each file must hold (band lines cut at plan gaps over 5 m, labels, contour
   and row lines, bed labels) and where: the local points taken back to
   WGS 84 through GDAL's own transformation.
2. core_tests (KmlRun.*) runs whole builds whose site KML gets the new
   folders merged in: "contour" over a GeoTIFF hill, without and with
   adaptive terraces, and "generate_straight_rows" over two plots. The KML's
   contour lines and planting rows must be the ones of the run's 3-D drawing
   (read by ezdxf), point for point within 1e-7 degree once taken back to
   WGS 84, contours at their level + 3 m, rows at 0 with one label per bed;
   every terrace band and label point must be a vertex of the drawing's
   terrace lines of its zone, 1 m above it, the label named by its floor.

Every file must pass `xmllint --noout`. GDAL's LIBKML driver must read the
expected layers (every folder, in document order) with the expected
features; coordinates must agree within 1e-7 degree and altitudes exactly.
GDAL's KML driver must read the same features. The merged copies must end
with the folder "QUY HOẠCH MỚI" followed by the new document's folders, give
every id once (the contour sample's site already has a style "s_outer") and
draw each new placemark in the style it has in the new KML.
A picture of each file's placemarks is drawn to <out_dir>/kml_export/*.png.
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys

from osgeo import gdal, ogr, osr

from checklib import check, fail

gdal.UseExceptions()
ogr.UseExceptions()

TOL = 1e-7
ADDED = "QUY HOẠCH MỚI"


def split(points, gap=5.0):
    if len(points) < 2:
        return [points]
    pieces = [[points[0]]]
    for a, b in zip(points, points[1:]):
        if math.hypot(b[0] - a[0], b[1] - a[1]) > gap:
            pieces.append([b])
        else:
            pieces[-1].append(b)
    return pieces


class Frame:
    def __init__(self, epsg, dx, dy):
        src, dst = osr.SpatialReference(), osr.SpatialReference()
        src.ImportFromEPSG(int(epsg))
        dst.ImportFromEPSG(4326)
        for s in (src, dst):
            s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        self.ct = osr.CoordinateTransformation(src, dst)
        self.dx, self.dy = dx, dy

    def geo(self, x, y):
        lon, lat, _ = self.ct.TransformPoint(x - self.dx, y - self.dy)
        return lon, lat


def expected_layers(run, frame):
    """[(layer name, [(placemark name, [(lon, lat, alt)])])] in document order."""
    def pts(points, alt):
        return [frame.geo(p[0], p[1]) + (alt(p),) for p in points]

    layers = []
    if run["mode"] == "contour":
        labels = []
        layers.append(("Label-Line-info", labels))
        for f in run["features"]:
            if not f["zones"]:
                continue
            layers.append(("Đối tượng: " + f["clean_id"], []))
            for z in f["zones"]:
                feats = []
                for fl in z["floors"]:
                    if fl["outer"]:
                        pieces = split(fl["outer"])
                        feats += [("", pts(p, lambda q: q[2] + 1)) for p in pieces if len(p) >= 2]
                        name = "Khu: %s-Lô %d-T%d-Z%.1fm" % (f["clean_id"], z["p_idx"], fl["floor_idx"], fl["z"])
                        labels.append((name, pts(pieces[0][:1], lambda q: q[2] + 1)))
                    if fl["inner"]:
                        feats += [("", pts(p, lambda q: q[2] + 1)) for p in split(fl["inner"]) if len(p) >= 2]
                layers.append(("Phân khu %d" % z["p_idx"], feats))
        for f in run["features"]:
            if f["contours"] is None:
                continue
            feats = []
            for s in f["contours"]["sets"]:
                level = s["level"]
                feats += [(repr(float(level)) + "m", pts(line, lambda q: level + 3.0))
                          for line in s["lines"] if len(line) > 1]
            layers.append(("Duong dong muc tu nhien " + f["clean_id"], feats))
    else:
        layers.append(("PHÂN LUỐNG HÀNG LOẠT_" + run["timemask"], []))
        layers.append(("Nhãn Hàng - Luống (Points)", []))
        no_beds = run["bed_width"] <= 0
        for p in run["plots"]:
            labels = [(r["label"].split("-")[0].strip(), pts(r["coords"][:1], lambda q: 0.0))
                      for r in p["rows"] if no_beds or "".join(r["label"].split()).endswith("-H1")]
            layers.append(("Nhãn %s (Points)" % p["cid"], labels))
        for p in run["plots"]:
            centre = [("TÊN LÔ: " + p["name"], [tuple(p["center"]) + (0.0,)])]
            layers.append(("Lô: " + p["name"], centre))
            layers.append(("Hàng trồng (Lines)", [(r["label"], pts(r["coords"], lambda q: 0.0)) for r in p["rows"]]))
    return libkml_names(layers)


def libkml_names(layers):
    """The names as LIBKML gives them: a repeated folder name gets " (#2)", ... ."""
    seen, out = {}, []
    for name, feats in layers:
        seen[name] = seen.get(name, 0) + 1
        out.append((name if seen[name] == 1 else "%s (#%d)" % (name, seen[name]), feats))
    return out


def base_name(name):
    return re.sub(r" \(#\d+\)$", "", name)


def read_layers(path, driver):
    ds = gdal.OpenEx(path, gdal.OF_VECTOR, allowed_drivers=[driver])
    out = []
    for i in range(ds.GetLayerCount()):
        layer = ds.GetLayer(i)
        feats = []
        for f in layer:
            name = f.GetField("Name") if f.GetFieldIndex("Name") >= 0 else None
            g = f.GetGeometryRef()
            if g is None:  # the source's own placemarks may have none
                feats.append((name or "", None, []))
                continue
            feats.append((name or "", g.GetGeometryName(), [g.GetPoint(k) for k in range(g.GetPointCount())]))
        out.append((layer.GetName(), feats))
    return out


def same_points(got, want, where):
    check(len(got) == len(want), f"{where}: {len(got)} points, expected {len(want)}")
    for g, w in zip(got, want):
        check(abs(g[0] - w[0]) <= TOL and abs(g[1] - w[1]) <= TOL, f"{where}: {g[:2]} is not {w[:2]}")
        check(abs(g[2] - w[2]) <= 1e-9, f"{where}: altitude {g[2]}, expected {w[2]}")


def compare(path, got, want):
    check([n for n, _ in got] == [n for n, _ in want],
          f"{path}: layers {[n for n, _ in got]}\n  expected {[n for n, _ in want]}")
    for (lname, gfeats), (_, wfeats) in zip(got, want):
        check(len(gfeats) == len(wfeats), f"{path}: layer {lname} has {len(gfeats)} features, expected {len(wfeats)}")
        for k, (g, w) in enumerate(zip(gfeats, wfeats)):
            where = f"{path}: {lname} #{k}"
            check(g[0] == w[0], f"{where}: name {g[0]!r}, expected {w[0]!r}")
            check(g[1] == ("POINT" if len(w[1]) == 1 else "LINESTRING"), f"{where}: geometry {g[1]}")
            same_points(g[2], w[1], where)


def flat(layers):
    return sorted((name, kind or "", tuple(round(c, 8) for p in pts for c in p))
                  for _, feats in layers for name, kind, pts in feats)


def xmllint(path):
    x = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    check(x.returncode == 0, f"xmllint refuses {path}: {x.stderr}")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def resolved_styles(root, placemarks):
    """The look each placemark's styleUrl leads to, as (tag, text) pairs of
    the style's descendants; the id must name exactly one element."""
    by_id = {}
    for e in root.iter():
        if e.get("id") is not None:
            by_id.setdefault(e.get("id"), []).append(e)
    out = []
    for pm in placemarks:
        url = next((c.text for c in pm if local(c.tag) == "styleUrl"), None)
        check(url and url.startswith("#") and len(by_id.get(url[1:], [])) == 1, f"styleUrl {url!r} names no one style")
        out.append(tuple((local(d.tag), (d.text or "").strip()) for d in by_id[url[1:]][0].iter()))
    return out


def check_merged_styles(hybrid_path, new_path):
    """The styles the export adds after its folder take ids that nothing of
    the site's uses, and each placemark of the added folder looks as it does
    in the new KML."""
    import xml.etree.ElementTree as ET
    root = ET.parse(hybrid_path).getroot()
    added = [f for f in root.iter() if local(f.tag) == "Folder" and
             any(local(c.tag) == "name" and c.text == ADDED for c in f)]
    check(len(added) == 1, f"{hybrid_path}: {len(added)} folders {ADDED}")
    doc = next(e for e in root.iter() if added[0] in list(e))
    kids = list(doc)
    new_ids = [c.get("id") for c in kids[kids.index(added[0]) + 1:] if local(c.tag) == "Style"]
    ids = [e.get("id") for e in root.iter() if e.get("id") is not None]
    clash = sorted({i for i in new_ids if ids.count(i) > 1})
    check(new_ids and not clash, f"{hybrid_path}: new style ids {new_ids}, given twice: {clash}")
    merged_pms = [e for e in added[0].iter() if local(e.tag) == "Placemark"]
    new_root = ET.parse(new_path).getroot()
    new_pms = [e for e in new_root.iter() if local(e.tag) == "Placemark"]
    check(len(merged_pms) == len(new_pms), f"{hybrid_path}: {len(merged_pms)} new placemarks, {len(new_pms)} in the new KML")
    check(resolved_styles(root, merged_pms) == resolved_styles(new_root, new_pms),
          f"{hybrid_path}: the new placemarks are not drawn in the new KML's styles")
    return root


def check_file(path, want, merged):
    xmllint(path)
    got = read_layers(path, "LIBKML")
    if merged:
        names = [n for n, _ in got]
        check(ADDED in names, f"{path}: no folder {ADDED}")
        at = names.index(ADDED)
        check(not got[at][1], f"{path}: {ADDED} holds placemarks of its own")
        got = got[at + 1:]
    compare(path, got, want)
    # The other reader: the same placemarks (it lists only folders that hold some).
    other = read_layers(path, "KML")
    if merged:
        other = [(n, f) for n, f in other if any(base_name(n) == w for w, _ in want)]
    want_flat = [(n, "POINT" if len(p) == 1 else "LINESTRING", tuple(round(c, 8) for q in p for c in q))
                 for _, feats in want for n, p in feats]
    got_flat = flat(other)
    check(len(got_flat) == len(want_flat), f"{path}: KML driver reads {len(got_flat)} features, expected {len(want_flat)}")
    for g, w in zip(got_flat, sorted(want_flat)):
        check(g[0] == w[0] and g[1] == w[1] and len(g[2]) == len(w[2]) and
              all(abs(a - b) <= 2e-8 + TOL for a, b in zip(g[2], w[2])), f"{path}: KML driver reads {g} for {w}")


def draw(path, png):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return
    fig, ax = plt.subplots(figsize=(10, 10))
    colours = {}
    for lname, feats in read_layers(path, "LIBKML"):
        c = colours.setdefault(lname.split(" ")[0], "C%d" % (len(colours) % 10))
        for name, kind, pts in feats:
            xs, ys = [p[0] for p in pts], [p[1] for p in pts]
            if kind == "POINT":
                ax.plot(xs, ys, "o", color=c, ms=3)
                if name:
                    ax.annotate(name, (xs[0], ys[0]), fontsize=6)
            else:
                ax.plot(xs, ys, "-", color=c, lw=0.8)
    ax.set_aspect("equal", adjustable="datalim")
    ax.set_title(os.path.basename(path), fontsize=9)
    fig.savefig(png, dpi=110)
    plt.close(fig)


def offset_match(pairs, epsg, where):
    """Pairs of a local (x, y) of the run's drawing and the KML's (lon, lat):
    with the frame's offset worked out from all of them, every local point
    taken back to WGS 84 must lie within 1e-7 degree of its KML point."""
    wgs, prj = osr.SpatialReference(), osr.SpatialReference()
    wgs.ImportFromEPSG(4326)
    prj.ImportFromEPSG(int(epsg))
    for s in (wgs, prj):
        s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    fwd, inv = osr.CoordinateTransformation(wgs, prj), osr.CoordinateTransformation(prj, wgs)
    check(pairs, f"{where}: no points")
    off = [sum(fwd.TransformPoint(p[0], p[1])[k] - v[k] for v, p in pairs) / len(pairs) for k in (0, 1)]
    worst = max(max(abs(a - b) for a, b in zip(inv.TransformPoint(v[0] + off[0], v[1] + off[1])[:2], p[:2]))
                for v, p in pairs)
    check(worst <= TOL, f"{where}: KML points differ from the drawing's by up to {worst} degree")
    return lambda lon, lat: tuple(a - b for a, b in zip(fwd.TransformPoint(lon, lat)[:2], off))


def drawing(dxf_path):
    import logging
    logging.disable(logging.CRITICAL)
    import ezdxf
    return ezdxf.readfile(dxf_path).modelspace()


def contours_match_drawing(dxf_path, contours, epsg):
    """The contours of the run's 3-D drawing (read by ezdxf) are the KML's
    contour lines: the same lines in the same order, at their level + 3 m,
    point for point."""
    msp = drawing(dxf_path)
    pairs = []
    for lname, feats in contours:
        layer = "3D-CONTOUR_3D_" + lname[len("Duong dong muc tu nhien "):]
        lines = [[v.dxf.location for v in pl.vertices] for pl in msp.query(f'POLYLINE[layer=="{layer}"]')][:-1]
        check(len(lines) == len(feats), f"{layer}: {len(lines)} contour polylines, the KML has {len(feats)}")
        for line, (name, _, pts) in zip(lines, feats):
            check(len(line) == len(pts), f"{layer} {name}: {len(line)} vertices, the KML has {len(pts)}")
            for v, p in zip(line, pts):
                check(abs(v.z + 3.0 - p[2]) < 1e-9, f"{layer} {name}: drawn at {v.z}, KML altitude {p[2]}")
                pairs.append(((v.x, v.y), p))
    return offset_match(pairs, epsg, dxf_path)


def terraces_match_drawing(dxf_path, layers, to_local, z_offset):
    """Every terrace band and label point of the KML is a vertex of the
    drawing's terrace lines of its zone, one metre above it; each label's
    name carries the floor height, drawn `z_offset` higher."""
    from scipy.spatial import cKDTree
    msp = drawing(dxf_path)
    names = [n for n, _ in layers]
    labels, bands, cid = layers[names.index("Label-Line-info")][1], 0, None
    trees = {}
    for lname, feats in layers:
        if lname.startswith("Đối tượng: "):
            cid = lname[len("Đối tượng: "):]
        if not lname.startswith("Phân khu "):
            continue
        p_idx = lname[len("Phân khu "):]
        verts = [v.dxf.location for pl in msp.query(f'POLYLINE[layer=="3D-TERRACE_ADAPTIVE_{cid}_{p_idx}"]')
                 for v in pl.vertices]
        check(verts, f"{dxf_path}: no terrace lines for {cid} zone {p_idx}")
        trees[(cid, p_idx)] = (cKDTree([(v.x, v.y) for v in verts]), [v.z for v in verts])
        for name, kind, pts in feats:
            bands += 1
            check(kind == "LINESTRING" and len({p[2] for p in pts}) == 1, f"{cid} zone {p_idx}: a band changes height")
            for p in pts:
                d, k = trees[(cid, p_idx)][0].query(to_local(p[0], p[1]))
                check(d < 1e-3 and abs(trees[(cid, p_idx)][1][k] + 1.0 - p[2]) < 1e-6,
                      f"{cid} zone {p_idx}: band point {p} is no drawn vertex ({d} m)")
    check(bands > 0 and labels, f"{dxf_path}: {bands} bands, {len(labels)} labels")
    for name, kind, pts in labels:
        m = re.fullmatch(r"Khu: (.+)-Lô (\d+)-T(\d+)-Z(-?\d+\.\d)m", name)
        check(m and kind == "POINT" and (m.group(1), m.group(2)) in trees, f"label {name!r}")
        check(abs(pts[0][2] - 1.0 - z_offset - float(m.group(4))) <= 0.05 + 1e-9, f"label {name} at {pts[0][2]}")
        tree, zs = trees[(m.group(1), m.group(2))]
        d, k = tree.query(to_local(pts[0][0], pts[0][1]))
        check(d < 1e-3 and abs(zs[k] + 1.0 - pts[0][2]) < 1e-6, f"label {name} is at no drawn vertex ({d} m)")
    return bands, len(labels)


def rows_match_drawing(dxf_path, layers, epsg):
    """The planting rows of the run's drawing are the KML's row lines, plot by
    plot and point for point at altitude 0; in bed mode only row 1 of each bed
    has a label point, at the row's first point, named by its bed."""
    msp = drawing(dxf_path)
    pairs, plots = [], 0
    for lname, feats in layers:
        if not lname.startswith("Nhãn ") or not lname.endswith(" (Points)") or lname.startswith("Nhãn Hàng"):
            continue
        cid = lname[len("Nhãn "):-len(" (Points)")]
        plots += 1
        rows = [[tuple(q) for q in e.get_points("xy")] for e in msp.query(f'LWPOLYLINE[layer=="2D_PLANT_ROWS_{cid}"]')]
        # The plot's rows folder: the "Hàng trồng (Lines)" layers follow the plot folders in order.
        lines = [f for n, f in layers if base_name(n) == "Hàng trồng (Lines)"][plots - 1]
        check(len(rows) == len(lines) > 0, f"{cid}: {len(rows)} rows drawn, {len(lines)} in the KML")
        for row, (name, kind, pts) in zip(rows, lines):
            check(kind == "LINESTRING" and len(row) == len(pts), f"{cid} {name}: {len(row)} vertices vs {len(pts)}")
            check(all(p[2] == 0.0 for p in pts), f"{cid} {name}: altitude not 0")
            pairs += list(zip(row, pts))
        firsts = [(n.split("-")[0].strip(), pts[0]) for n, _, pts in lines if "".join(n.split()).endswith("-H1")]
        got = [(n, pts[0]) for n, _, pts in feats]
        check(len(got) == len(firsts) and all(a[0] == b[0] and a[1] == b[1] for a, b in zip(got, firsts)),
              f"{cid}: bed labels {[n for n, _ in got]}, expected {[n for n, _ in firsts]}")
    check(plots > 0, f"{dxf_path}: no planted plot in the KML")
    offset_match(pairs, epsg, dxf_path)
    return plots


def check_run_files(folder):
    """Both files of a whole run: well-formed, readable, the merged copy
    ending with the new document's folders. Returns the new KML's layers."""
    new_path = os.path.join(folder, "LOAMWRIGHT_3D_KML_DuAn.kml")
    hybrid_path = os.path.join(folder, "HYBRID_ORIGINAL_PLUS_DuAn.kml")
    for p in (new_path, hybrid_path):
        xmllint(p)
    new = read_layers(new_path, "LIBKML")
    merged = read_layers(hybrid_path, "LIBKML")
    names = [n for n, _ in merged]
    check(ADDED in names, f"{hybrid_path}: layers {names}")
    check(merged[names.index(ADDED) + 1:] == new, f"{hybrid_path}: the new folders differ from the new KML")
    check_merged_styles(hybrid_path, new_path)
    return new, names


def main():
    core_tests, out_dir = sys.argv[1], os.path.join(sys.argv[2], "kml_export")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    env = dict(os.environ, LW_KML_OUT=out_dir, LW_KML_RUN_OUT=out_dir)
    r = subprocess.run([core_tests, "--gtest_filter=KmlExportForCheck.*:KmlRun.*"], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        print(r.stdout[-4000:])
        fail("core_tests failed")
    data = json.load(open(os.path.join(out_dir, "input.json"), encoding="utf-8"))
    frame = Frame(data["epsg"], data["dx"], data["dy"])
    files = 0
    for run in data["runs"]:
        want = expected_layers(run, frame)
        folder = os.path.join(out_dir, run["dir"])
        new = os.path.join(folder, "LOAMWRIGHT_3D_KML_DuAn.kml")
        check_file(new, want, merged=False)
        draw(new, os.path.join(out_dir, run["dir"] + ".png"))
        files += 1
        hybrid = os.path.join(folder, "HYBRID_ORIGINAL_PLUS_DuAn.kml")
        check(os.path.exists(hybrid) == bool(run["source"]), f"{hybrid}: present {os.path.exists(hybrid)}")
        if run["source"]:
            check_file(hybrid, want, merged=True)
            root = check_merged_styles(hybrid, new)
            if run["dir"] == "contour":
                # The site's own s_outer stays its own; the export's moved on.
                site = [e for e in root.iter() if local(e.tag) == "Style" and e.get("id") == "s_outer"]
                check(len(site) == 1 and [w.text for w in site[0].iter() if local(w.tag) == "width"] == ["9"],
                      f"{hybrid}: the site's style s_outer changed")
            files += 1

    # The whole runs: both files readable, the merged copy ending with the
    # new folders, the KML's lines the drawing's.
    hill = os.path.join(out_dir, "contour_hill", "DuAn")
    new, names = check_run_files(hill)
    files += 2
    check("Ranh lô" in names, f"hill merged copy: layers {names}")
    contours = [(n, f) for n, f in new if n.startswith("Duong dong muc tu nhien ")]
    check(len(contours) == 2 and all(len(f) > 5 for _, f in contours), f"hill: contour folders {[(n, len(f)) for n, f in contours]}")
    levels = set()
    for lname, feats in contours:
        for name, kind, pts in feats:
            level = float(name[:-1])
            levels.add(level)
            check(kind == "LINESTRING" and all(p[2] == level + 3.0 for p in pts), f"hill: {lname} {name} altitudes")
            check(all(-78.3004 < p[0] < -78.2940 and -9.6282 < p[1] < -9.6218 for p in pts), f"hill: {lname} {name} outside")
    contours_match_drawing(os.path.join(hill, "3D_Result_contour_DuAn_.dxf"), contours, "32717")
    steps = sorted(levels)
    check(all(abs((b - a) - 10.0 * round((b - a) / 10.0)) < 1e-6 for a, b in zip(steps, steps[1:])), f"hill levels {steps}")
    draw(os.path.join(hill, "HYBRID_ORIGINAL_PLUS_DuAn.kml"), os.path.join(out_dir, "contour_hill.png"))

    terraced = os.path.join(out_dir, "terrace_hill", "DuAn")
    new, _ = check_run_files(terraced)
    files += 2
    dxf = [f for f in os.listdir(terraced) if f.startswith("3D_Result_contour_DuAn__wb-")]
    check(len(dxf) == 1, f"terrace run drawings {dxf}")
    dxf = os.path.join(terraced, dxf[0])
    to_local = contours_match_drawing(dxf, [(n, f) for n, f in new if n.startswith("Duong dong muc tu nhien ")], "32717")
    bands, labels = terraces_match_drawing(dxf, new, to_local, 3.0)
    draw(os.path.join(terraced, "LOAMWRIGHT_3D_KML_DuAn.kml"), os.path.join(out_dir, "terrace_hill.png"))

    planting = os.path.join(out_dir, "planting", "DuAn")
    new, _ = check_run_files(planting)
    files += 2
    plots = rows_match_drawing(os.path.join(planting, "3D_Result_generate_straight_rows_DuAn_.dxf"), new, "3405")
    draw(os.path.join(planting, "LOAMWRIGHT_3D_KML_DuAn.kml"), os.path.join(out_dir, "planting.png"))
    print(f"OK: {files} KML files, {len(levels)} contour levels on the hill, {bands} terrace bands with {labels} "
          f"labels, {plots} planted plots")


if __name__ == "__main__":
    main()
