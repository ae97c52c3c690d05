#!/usr/bin/python3
"""Baselines for dxf_write_bench. The floor and the native peer:
dxf_write_bench writes the drawing with our writer, with a plain buffered
writer of the same entities (no library) and with dxflib, back to back, each
file read back by GDAL before its time counts; this script runs that set
several times and prints min / median and the ratio within each pair. Then, once, ezdxf
writes the same 1,000,000 3DFACEs and 100,000 light-weight polylines into one
R2018 drawing (times and peak resident memory; set LW_DXF_EZDXF=0 to skip)."""
import math
import os
import resource
import tempfile
import time

import sys

import ezdxf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pairs  # noqa: E402

FACES = 1_000_000
POLYLINES = 100_000


def height(x, y):
    return 100.0 + 5.0 * math.sin(x * 0.01) + 3.0 * math.cos(y * 0.013)


def main():
    t0 = time.perf_counter()
    doc = ezdxf.new("R2018")
    doc.layers.add("3D-MESH_3D_DOI", color=3)
    doc.layers.add("2D_PLANT_ROWS_DOI", color=5, linetype="DASHED", lineweight=35)
    msp = doc.modelspace()
    face_attribs = {"layer": "3D-MESH_3D_DOI"}
    for i in range(FACES):
        x, y = (i % 1000) * 2.0 + 0.123456789, (i // 1000) * 2.0 + 0.987654321
        msp.add_3dface([(x, y, height(x, y)), (x + 2, y, height(x + 2, y)),
                        (x + 2, y + 2, height(x + 2, y + 2)), (x, y + 2, height(x, y + 2))],
                       dxfattribs=face_attribs)
    row_attribs = {"layer": "2D_PLANT_ROWS_DOI"}
    for i in range(POLYLINES):
        x0, y0 = (i % 500) * 4.0 + 0.31, (i // 500) * 10.0 + 0.17
        msp.add_lwpolyline([(x0 + k * 0.75, y0 + k * 0.333) for k in range(5)], dxfattribs=row_attribs)
    t1 = time.perf_counter()
    path = os.path.join(tempfile.gettempdir(), "loamwright_bench_large_ezdxf.dxf")
    doc.saveas(path)
    t2 = time.perf_counter()
    size = os.path.getsize(path)
    os.remove(path)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"ezdxf {ezdxf.__version__}: fill {t1 - t0:.2f} s, save {t2 - t1:.2f} s, "
          f"total {t2 - t0:.2f} s, file {size / 1e6:.1f} MB, peak RSS {peak:.0f} MB")


def native_pairs():
    ours, plain, peer = [], [], []
    for _ in range(pairs.PAIRS):
        t = pairs.run_ours("dxf_write_bench", "BM_WriteLargeDrawing")
        ours.append(t["BM_WriteLargeDrawing/iterations:1"])
        plain.append(t["BM_WriteLargeDrawingPlain/iterations:1"])
        peer.append(t["BM_WriteLargeDrawingDxflib/iterations:1"])
    pairs.report("DXF, 1,000,000 3DFACEs + 100,000 polylines written and saved (every file read back by GDAL)",
                 ours, {"plain buffered writer (floor)": plain, "dxflib (C++, R2000)": peer})


if __name__ == "__main__":
    native_pairs()
    if os.environ.get("LW_DXF_EZDXF", "1") != "0":
        main()
