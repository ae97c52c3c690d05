"""Reads the outputs of whole build runs back with independent readers.

Usage: run_outputs_check.py <core_tests> <out_dir>

core_tests (RunOutputsForCheck.*) runs a build in every mode over a small
site in EPSG:4326 (frame = degree differences from the anchor (10, 5)) and
one over a 24-plot site in EPSG:3405. Every drawing must load with ezdxf's
strict reader with nothing for its audit to fix; the plan of the small site
must hold the layers, blocks, inserts and coordinates of the plan rules; the
area table must read back with Python's csv module, and GDAL's DXF
driver must read the plan with its blocks exploded.
"""
import csv
import io
import logging
import math
import os
import subprocess
import sys

logging.disable(logging.CRITICAL)
from checklib import check, load_strict, write_outputs  # noqa: E402

MODES = ["contour", "auto_route", "3dRoad", "line", "generate_straight_rows"]


def near(a, b, tol=1e-9):
    return all(math.isclose(x, y, abs_tol=tol) for x, y in zip(a, b)) and len(a) == len(b)


def check_plan(doc):
    layers = {l.dxf.name: l for l in doc.layers}
    ranh = layers.get("BAN_1_LO_A_RANH")
    check(ranh is not None, "layer BAN_1_LO_A_RANH missing")
    check(ranh.dxf.color == 7 and ranh.dxf.linetype.upper() == "DASHED" and ranh.dxf.lineweight == 35,
          f"BAN_1_LO_A_RANH: colour {ranh.dxf.color}, {ranh.dxf.linetype}, weight {ranh.dxf.lineweight}")
    check("DASHED" in [lt.dxf.name.upper() for lt in doc.linetypes], "no DASHED line type")
    for name, colour in [("2D-BAN_1_BANGTEN", 2), ("BAN_1_DIEM_MARKER", 1), ("2D_COMPASS_BASE", 7)]:
        check(name in layers and layers[name].dxf.color == colour, f"layer {name} missing or not colour {colour}")

    msp = doc.modelspace()
    inserts = [e for e in msp if e.dxftype() == "INSERT"]
    names = [e.dxf.name for e in inserts]
    check(names == ["FEATURE_LO_A_BAN_1", "FEATURE_TUYEN_1_BAN_1", "FEATURE_HO_BAN_1", "FEATURE_DUNG_2_BAN_1",
                    "FEATURE_GIENG_NUOC_BAN_1", "FEATURE_NO_BAN_1", "FEATURE_LO_A_BAN_1_1",
                    "COMPASS_BASE_2025-03-05-140709"], f"model space inserts {names}")
    for e in inserts[:-1]:
        check(near(tuple(e.dxf.insert), (0, 0, 0)) and e.dxf.layer == "0", f"{e.dxf.name} at {e.dxf.insert}")
    check(near(tuple(inserts[-1].dxf.insert), (0, 0, 0)) and inserts[-1].dxf.layer == "2D_COMPASS_BASE",
          "compass not at the lower-left corner (0, 0)")
    check(len(msp) == len(inserts), "model space holds more than block references")

    def block(name):
        b = doc.blocks.get(name)
        check(b is not None, f"block {name} missing")
        return list(b)

    fa = block("FEATURE_LO_A_BAN_1")
    check([e.dxftype() for e in fa] == ["LWPOLYLINE", "INSERT"], f"FEATURE_LO_A_BAN_1: {[e.dxftype() for e in fa]}")
    pl = fa[0]
    check(pl.closed and pl.dxf.layer == "BAN_1_LO_A_RANH" and pl.dxf.color == 256, "parcel outline flags/layer")
    pts = [c for p in pl.get_points("xy") for c in p]
    check(near(pts, [10, 5, 20, 5, 20, 15, 10, 15, 10, 5]), f"parcel outline {pts}")
    tag = fa[1]
    check(tag.dxf.name == "TAG_LO_A_BAN_1" and tag.dxf.layer == "2D-BAN_1_BANGTEN", "tag insert")
    check(near(tuple(tag.dxf.insert), (15, 10, 0.1)), f"tag at {tag.dxf.insert}")
    sub = [e.dxf.name for e in block("TAG_LO_A_BAN_1")]
    check(sub == ["TAG_LO_A_BAN_1_GEOM", "TAG_LO_A_BAN_1_NAME", "TAG_LO_A_BAN_1_AREA"], f"tag sub-blocks {sub}")
    geom = block("TAG_LO_A_BAN_1_GEOM")
    arc, line = geom
    check(arc.dxftype() == "ARC" and near([arc.dxf.radius, arc.dxf.start_angle, arc.dxf.end_angle], [4.2, 5, 355])
          and arc.dxf.color == 2, "tag circle")
    check(near([*line.dxf.start, *line.dxf.end], [-2.94, 0, 0, 2.94, 0, 0]) and line.dxf.color == 2, "tag line")
    name_strokes = block("TAG_LO_A_BAN_1_NAME")
    check(name_strokes and all(e.dxftype() == "LWPOLYLINE" and e.dxf.color == 2 and e.dxf.layer == "2D-BAN_1_BANGTEN"
                               for e in name_strokes), "tag name strokes")
    # "LO_A" from (-0.3 * t_h * 4, 0.3 * t_h) with t_h = 1.47: the L's first stroke
    # starts at the top of its cell.
    t_h = 0.35 * 4.2
    first = list(name_strokes[0].get_points("xy"))[0]
    check(near(first, (-0.3 * t_h * 4, 0.3 * t_h + t_h)), f"first name stroke starts at {first}")

    # The nearly closed line: open outline, a tag; the line with a 2.0 gap: no tag.
    fh = block("FEATURE_HO_BAN_1")
    check([e.dxftype() for e in fh] == ["LWPOLYLINE", "INSERT"] and not fh[0].closed, "nearly closed line")
    check(len(block("FEATURE_DUNG_2_BAN_1")) == 1, "line with a 2.0 gap was tagged")
    # The point: one-vertex outline and the marker at the anchor.
    fp = block("FEATURE_GIENG_NUOC_BAN_1")
    check(len(fp[0]) == 1 and fp[1].dxf.name == "MARKER_GIENG_NUOC" and fp[1].dxf.layer == "BAN_1_DIEM_MARKER"
          and near(tuple(fp[1].dxf.insert), (0, 0, 0)), "point marker")
    mk = block("MARKER_GIENG_NUOC")
    check([e.dxftype() for e in mk[:3]] == ["ARC", "LINE", "LINE"], "marker block")
    check(near([mk[0].dxf.radius, mk[0].dxf.start_angle, mk[0].dxf.end_angle], [2, 10, 350]), "marker arc")
    compass = block("COMPASS_BASE_2025-03-05-140709")
    check([e.dxftype() for e in compass[:3]] == ["CIRCLE", "LINE", "LINE"] and compass[0].dxf.radius == 10,
          "compass block")
    check(all(e.dxf.layer == "2D_COMPASS_BASE" for e in compass), "compass layer")
    check("TAG_LO_A_BAN_1_1" in doc.blocks and "FEATURE_LO_A_BAN_1_1" in doc.blocks, "numbered blocks")


def check_plan_with_gdal(path):
    """GDAL's DXF driver, blocks exploded: one feature per model-space insert,
    the first parcel's outline at its frame coordinates."""
    r = subprocess.run(["ogrinfo", "-ro", "-al", "--config", "DXF_INLINE_BLOCKS", "TRUE", path],
                       capture_output=True, text=True)
    check(r.returncode == 0, f"ogrinfo failed on {path}: {r.stderr}")
    check("Feature Count: 8" in r.stdout, f"{path}: GDAL does not see 8 model-space features")
    check("LINESTRING Z (10 5 0,20 5 0,20 15 0,10 15 0,10 5 0)" in r.stdout, f"{path}: parcel outline not read back")


def check_csv(path, want_rows):
    raw = open(path, "rb").read()
    check(raw.startswith(b"\xef\xbb\xbf"), f"{path}: no byte-order mark")
    text = raw.decode("utf-8-sig")
    lines = text.split("\n")
    check(lines[0] == "--- BÁO CÁO THÔNG SỐ KỸ THUẬT DỰ ÁN ---", f"first line {lines[0]!r}")
    records = [r for r in csv.reader(io.StringIO(text, newline="")) if len(r) == 5]
    check(records[0] == ["STT", "MÃ", "TÊN ĐỐI TƯỢNG", "DIỆN TÍCH - ĐỘ DÀI", "NOTE"], f"header {records[0]}")
    check(records[1:] == want_rows, f"rows {records[1:]}")


def main():
    core_tests, out_dir = sys.argv[1], os.path.join(sys.argv[2], "run_outputs")
    write_outputs(core_tests, out_dir, "LW_RUN_OUT", "RunOutputsForCheck.*", "the run outputs")

    small_rows = [
        ["1", "", "Lô A", "100.00 m2", "đất dốc"],
        ["2", "", "Hở", "25.00 m2", "[Sửa lỗi hở] ghi chú"],
        ["3", "", "Nơ", "50.00 m2", "[Sửa lỗi tự cắt] "],
        ["4", "", "LO A", "4.00 m2", ""],
        ["5", "", "Tuyến 1", "5.0 m", ""],
        ["6", "", "Đúng 2", "15.8 m", ""],
    ]
    for mode in MODES:
        d = os.path.join(out_dir, mode)
        load_strict(os.path.join(d, f"3D_Result_{mode}_DuAn_.dxf"))
        plan = load_strict(os.path.join(d, f"2D_Result_{mode}_DuAn_.dxf"))
        check_plan(plan)
        check_plan_with_gdal(os.path.join(d, f"2D_Result_{mode}_DuAn_.dxf"))
        check_csv(os.path.join(d, "THONG_KE_SO_DO_BAN_1_2025-03-05-140709.csv"), small_rows)

    real = os.path.join(out_dir, "real")
    plan = load_strict(os.path.join(real, "2D_Result_contour_DuAn_.dxf"))
    load_strict(os.path.join(real, "3D_Result_contour_DuAn_.dxf"))
    feats = [e for e in plan.modelspace() if e.dxftype() == "INSERT" and e.dxf.name.startswith("FEATURE_")]
    check(len(feats) == 27, f"real site: {len(feats)} feature blocks")
    tables = [f for f in os.listdir(real) if f.startswith("THONG_KE_SO_DO_FINAL_")]
    check(len(tables) == 1, f"real site tables {tables}")
    print("run outputs: ok")


if __name__ == "__main__":
    main()
