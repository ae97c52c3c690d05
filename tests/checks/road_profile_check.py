"""Reads the outputs of whole "3dRoad" and "line" runs over a real hill back
with independent readers.

Usage: road_profile_check.py <core_tests> <out_dir>

ui_tests (beside core_tests; RoadProfileRun.*) builds the road "Đường lên
đồi" and the profile of "Kênh tưới" from tests/data/run/duong_doi.kml over
the Mongón GeoTIFF, with the profile chart drawn by the program's renderer.
Both 3-D drawings must load with ezdxf's strict reader with nothing for its
audit to fix and be read by GDAL's DXF driver; the road drawing holds the
three road layers (colours 1, 2, 3) with five 3-D polylines in order; the
profile drawing one 3-D polyline whose vertices are the report's table rows;
the chart must read back with PIL as a 1800 x 900 PNG at 150 dpi showing the
profile's red line and its light red fill.
"""
import logging
import math
import os
import re
import shutil
import subprocess
import sys

logging.disable(logging.CRITICAL)
from PIL import Image  # noqa: E402
from checklib import check, fail, load_strict  # noqa: E402


def gdal_count(path):
    r = subprocess.run(["ogrinfo", "-ro", "-al", path], capture_output=True, text=True)
    check(r.returncode == 0, f"ogrinfo failed on {path}: {r.stderr}")
    m = re.search(r"Feature Count: (\d+)", r.stdout)
    check(m is not None, f"{path}: no feature count")
    check(r.stdout.count("LINESTRING Z") == int(m.group(1)), f"{path}: GDAL reads features that are not 3-D lines")
    return int(m.group(1))


def polylines(doc):
    out = []
    for e in doc.modelspace():
        check(e.dxftype() == "POLYLINE" and e.is_3d_polyline and not e.is_closed, f"unexpected entity {e.dxftype()}")
        out.append((e.dxf.layer, [tuple(v.dxf.location) for v in e.vertices]))
    return out


def check_road(d):
    doc = load_strict(os.path.join(d, "3D_Result_3dRoad_DuAn_.dxf"))
    layers = {l.dxf.name: l.dxf.color for l in doc.layers}
    for name, colour in [("3D-ROAD_CENTER_DuAn", 1), ("3D-ROAD_PAVE_DuAn", 2), ("3D-ROAD_DAYLIGHT_DuAn", 3)]:
        check(layers.get(name) == colour, f"layer {name}: colour {layers.get(name)}")
    lines = polylines(doc)
    check([l for l, _ in lines] == ["3D-ROAD_CENTER_DuAn"] + ["3D-ROAD_PAVE_DuAn"] * 2 + ["3D-ROAD_DAYLIGHT_DuAn"] * 2,
          f"road layers {[l for l, _ in lines]}")
    center, left, right = lines[0][1], lines[1][1], lines[2][1]
    n = len(center)
    check(n > 700, f"{n} centre samples")
    check(len(left) == len(right) == n and len(lines[3][1]) == len(lines[4][1]) == n, "line lengths")
    # Samples about 1 m apart (under 2 m); edges 2.5 m either side at the
    # centre's height.
    for a, b in zip(center, center[1:]):
        check(0 < math.dist(a[:2], b[:2]) < 2.0, f"sample spacing {math.dist(a[:2], b[:2])}")
    for c, l, r in zip(center, left, right):
        check(abs(math.dist(c[:2], l[:2]) - 2.5) < 1e-6 and abs(math.dist(c[:2], r[:2]) - 2.5) < 1e-6, "edge offset")
        check(l[2] == c[2] == r[2], "pavement not level across")
    check(gdal_count(os.path.join(d, "3D_Result_3dRoad_DuAn_.dxf")) == 5, "GDAL road feature count")


def check_line(d):
    path = os.path.join(d, "3D_Result_line_DuAn_.dxf")
    doc = load_strict(path)
    check({l.dxf.name: l.dxf.color for l in doc.layers}.get("3D-LINE_3D_DuAn") == 4, "layer 3D-LINE_3D_DuAn colour 4")
    lines = polylines(doc)
    check(len(lines) == 1 and lines[0][0] == "3D-LINE_3D_DuAn", "one profile polyline")
    pts = lines[0][1]
    check(gdal_count(path) == 1, "GDAL profile feature count")

    raw = open(os.path.join(d, "_LINE_REPORT_DuAn.txt"), "rb").read()
    check(not raw.startswith(b"\xef\xbb\xbf"), "report has a byte-order mark")
    check(not raw.endswith(b"\n"), "line break after the last row")
    text = raw.decode("utf-8")
    rows = text.split(os.linesep if os.linesep in text else "\n")
    check(rows[0] == "--- BÁO CÁO CHI TIẾT TUYẾN 3D: Kênh tưới ---", f"title {rows[0]!r}")
    check(re.fullmatch(r"Ngày thực hiện: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d", rows[1]) is not None, rows[1])
    table = rows[13:]
    check(len(table) == len(pts), f"{len(table)} rows for {len(pts)} vertices")
    dist = 0.0
    for i, (row, p) in enumerate(zip(table, pts)):
        if i:
            dist += math.dist(pts[i - 1][:2], p[:2])
        want = f"{i:<5} | {dist:<18.2f} | {p[0]:<12.2f} | {p[1]:<12.2f} | {p[2]:<10.2f}"
        check(row == want, f"row {i}: {row!r} != {want!r}")
    zs = [p[2] for p in pts]
    l3 = sum(math.dist(a, b) for a, b in zip(pts, pts[1:]))
    want_summary = [
        f"- Chiều dài thực tế (3D): {l3:.2f} m",
        f"- Cao độ lớn nhất: {max(zs):.2f} m",
        f"- Cao độ nhỏ nhất: {min(zs):.2f} m",
        f"- Chênh cao đầu cuối: {abs(zs[-1] - zs[0]):.2f} m",
        f"- Độ dốc trung bình: {(max(zs) - min(zs)) / dist * 100:.2f} %",
    ]
    check(rows[4:9] == want_summary, f"summary {rows[4:9]} != {want_summary}")

    img = Image.open(os.path.join(d, "_PROFILE_DuAn.png"))
    img.load()
    check(img.format == "PNG" and img.size == (1800, 900), f"chart {img.format} {img.size}")
    dpi = img.info.get("dpi", (0, 0))
    check(abs(dpi[0] - 150) < 0.5 and abs(dpi[1] - 150) < 0.5, f"chart dpi {dpi}")
    rgb = img.convert("RGB")
    colours = rgb.getcolors(1800 * 900)
    counts = {c: n for n, c in colours}
    check(counts.get((0xd3, 0x2f, 0x2f), 0) > 2000, "no profile line in #d32f2f")
    # #ef5350 at opacity 0.2 over white.
    fill = tuple(round(255 + 0.2 * (c - 255)) for c in (0xef, 0x53, 0x50))
    near_fill = sum(n for c, n in counts.items() if all(abs(a - b) <= 2 for a, b in zip(c, fill)))
    check(near_fill > 100000, f"fill area {near_fill} px near {fill}")


def main():
    core_tests, out_dir = sys.argv[1], sys.argv[2]
    ui_tests = os.path.join(os.path.dirname(core_tests), "ui_tests")
    out = os.path.join(out_dir, "road_profile")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, LW_ROAD_PROFILE_OUT=out, QT_QPA_PLATFORM="offscreen")
    r = subprocess.run([ui_tests, "--gtest_filter=RoadProfileRun.*"], env=env, capture_output=True, text=True)
    if r.returncode != 0 or "[  PASSED  ] 2 tests" not in r.stdout:
        print(r.stdout[-4000:], r.stderr[-2000:])
        fail("ui_tests could not write the road and profile outputs")
    check_road(os.path.join(out, "3dRoad"))
    check_line(os.path.join(out, "line"))
    print("road and profile outputs: ok")


if __name__ == "__main__":
    main()
