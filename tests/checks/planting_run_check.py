"""Reads the outputs of whole "generate_straight_rows" runs back with
independent readers.

Usage: planting_run_check.py <core_tests> <out_dir>

core_tests (PlantingRunForCheck.*) plants a two-plot fixture site (in beds at
30 degrees, and without beds at -15 degrees) and public sample sites. Every
drawing must load with ezdxf's strict reader with nothing for its audit to
fix, and GDAL's DXF driver must read the 3-D drawing with one line per row.
For the fixture: every row lies inside its plot shrunk by the border offset,
rows run at the chosen bearing and stand on the spacing lattice; the tables
read back with Python's csv module and agree with the drawing and with each
other; text reports carry no byte-order mark, tables do.
"""
import csv
import glob
import io
import logging
import math
import os
import subprocess
import sys

logging.disable(logging.CRITICAL)
from shapely.geometry import LineString, Polygon  # noqa: E402
from checklib import check, load_strict, run_core_tests  # noqa: E402

DXF3 = "3D_Result_generate_straight_rows_DuAn_.dxf"
DXF2 = "2D_Result_generate_straight_rows_DuAn_.dxf"


def rows_by_layer(doc):
    out = {}
    for e in doc.modelspace().query("LWPOLYLINE"):
        if e.dxf.layer.startswith("2D_PLANT_ROWS_"):
            out.setdefault(e.dxf.layer, []).append([p[:2] for p in e.get_points("xy")])
    return out


def gdal_row_count(path):
    r = subprocess.run(["ogrinfo", "-ro", "-al", "-q", "--config", "DXF_INLINE_BLOCKS", "TRUE", path],
                       capture_output=True, text=True)
    check(r.returncode == 0, f"ogrinfo failed on {path}: {r.stderr}")
    return sum(1 for line in r.stdout.splitlines() if line.strip().startswith("Layer (String) = 2D_PLANT_ROWS_"))


def read_table(path):
    raw = open(path, "rb").read()
    check(raw.startswith(b"\xef\xbb\xbf"), f"{path}: no byte-order mark")
    check(b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b""), f"{path}: rows not ended by CR LF")
    return list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))


def outlines(plan):
    polys = []
    for b in plan.blocks:
        if b.name.startswith("FEATURE_"):
            for e in b.query("LWPOLYLINE"):
                if e.closed:
                    polys.append(Polygon([p[:2] for p in e.get_points("xy")]))
    return polys


def check_fixture(d, angle, lattice, beds):
    doc = load_strict(os.path.join(d, DXF3))
    plan = load_strict(os.path.join(d, DXF2))
    rows = rows_by_layer(doc)
    check(sorted(rows) == ["2D_PLANT_ROWS_Lô_Chè_Đông", "2D_PLANT_ROWS_Lô_Cà_phê_B"], f"{d}: row layers {sorted(rows)}")
    layers = {l.dxf.name: l.dxf.color for l in doc.layers}
    for c in ["Lô_Chè_Đông", "Lô_Cà_phê_B"]:
        check(layers.get("2D_PLANT_ROWS_" + c) == 3 and layers.get("2D-Plant-Bed-Label-" + c) == 2, f"{d}: layers of {c}")
    insets = [p.buffer(-1.5) for p in outlines(plan)]
    check(len(insets) == 2, f"{d}: {len(insets)} plot outlines in the plan")
    ux, uy = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    total = 0
    for layer, lines in rows.items():
        inset = next(i for i in insets if i.buffer(1e-6).contains(LineString(lines[0])))
        ref = None
        for pts in lines:
            check(len(pts) == 2, f"{layer}: a row of {len(pts)} vertices")
            (x0, y0), (x1, y1) = pts
            length = math.hypot(x1 - x0, y1 - y0)
            check(length >= 0.2, f"{layer}: row of {length} m")
            check(abs(((x1 - x0) * ux + (y1 - y0) * uy) - length) < 1e-6, f"{layer}: row not at {angle} degrees")
            check(inset.buffer(1e-6).contains(LineString(pts)), f"{layer}: row {pts} leaves the inset plot")
            n = -x0 * uy + y0 * ux  # distance across the rows
            ref = n if ref is None else ref
            k = (n - ref) / lattice
            check(abs(k - round(k)) < 1e-6, f"{layer}: row off the {lattice} m lattice ({k})")
        total += len(lines)
        # The detail table agrees with the drawing.
        cid = layer[len("2D_PLANT_ROWS_"):]
        t = read_table(os.path.join(d, "csv", f"CHI_TIET_{cid}.csv"))
        head = t.index(["STT", "MÃ HÀNG", "CHIỀU DÀI (m)"])
        detail = t[head + 1:]
        check(len(detail) == len(lines), f"{cid}: {len(detail)} table rows, {len(lines)} drawn")
        for i, (r, pts) in enumerate(zip(detail, lines)):
            check(r[0] == str(i + 1), f"{cid}: row number {r[0]}")
            check(abs(float(r[2]) - round(math.dist(*pts), 2)) < 1e-9, f"{cid}: row {i + 1} length {r[2]}")
            check(r[1].startswith("L") if beds else r[1].startswith("H"), f"{cid}: row code {r[1]}")
        check(t[0][0] == "THÔNG TIN LÔ" and t[0][1] in ("Lô Chè Đông", 'Lô Cà phê, "B"'), f"{cid}: name row {t[0]}")
        report = open(os.path.join(d, f"BAO_CAO_PHAN_LUONG_{cid}.txt"), "rb").read()
        check(report.startswith("BÁO CÁO".encode()), f"{cid}: text report starts {report[:8]!r}")
    check(gdal_row_count(os.path.join(d, DXF3)) == total, f"{d}: GDAL does not read {total} rows")

    batch = read_table(os.path.join(d, "csv", "TONG_HOP_PHAN_LUONG_DuAn.csv"))
    head = batch.index(["STT", "TÊN LÔ", "DIỆN TÍCH (HA)", "TỔNG SỐ LUỐNG", "TỔNG SỐ HÀNG", "TỔNG CHIỀU DÀI CÁC HÀNG(m)"])
    plots, total_row = batch[head + 1:head + 3], batch[-1]
    check([p[1] for p in plots] == ["Lô Chè Đông", 'Lô Cà phê, "B"'], f"{d}: batch plots {plots}")
    check(batch[head + 3] == [] and total_row[0] == "TỔNG CỘNG", f"{d}: batch total row {total_row}")
    check(int(total_row[4]) == total == sum(int(p[4]) for p in plots), f"{d}: batch row total {total_row}")
    check(abs(float(total_row[2]) - sum(float(p[2]) for p in plots)) < 2e-4, f"{d}: batch area total")
    check(abs(float(total_row[5]) - sum(float(p[5]) for p in plots)) < 2e-2, f"{d}: batch length total")
    if beds:
        check(int(total_row[3]) == sum(int(p[3]) for p in plots) > 0, f"{d}: batch bed total")
    else:
        check(total_row[3] == "0" and all(p[3] == "Không phân luống" for p in plots), f"{d}: beds without beds")
    summary = glob.glob(os.path.join(d, "BAO_CAO_TONG_HOP_PHAN_LUONG_DuAn_*.txt"))
    check(len(summary) == 1 and open(summary[0], "rb").read().startswith("BÁO CÁO TỔNG HỢP".encode()),
          f"{d}: batch text summary")


def main():
    out_dir = run_core_tests(sys.argv[1], sys.argv[2], "planting_run", "LW_PLANTING_OUT", "PlantingRunForCheck.*")

    check_fixture(os.path.join(out_dir, "two_plots"), 30.0, 1.0, True)
    check_fixture(os.path.join(out_dir, "two_plots_no_beds"), -15.0, 2.0, False)
    for name in sorted(os.listdir(out_dir)):
        d = os.path.join(out_dir, name)
        doc = load_strict(os.path.join(d, DXF3))
        load_strict(os.path.join(d, DXF2))
        n = sum(len(v) for v in rows_by_layer(doc).values())
        check(n > 0, f"{name}: no rows drawn")
        check(gdal_row_count(os.path.join(d, DXF3)) == n, f"{name}: GDAL does not read {n} rows")
    print("planting runs: ok")


if __name__ == "__main__":
    main()
