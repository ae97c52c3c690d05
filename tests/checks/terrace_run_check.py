"""Reads the drawings of a whole "contour" run with adaptive terraces over a
real hill back with independent readers.

Usage: terrace_run_check.py <core_tests> <out_dir>

core_tests (TerraceRun.AdaptiveTerracesOnAHillFromGeoTiff) builds one plot of
about 33 ha with the terrace-line option and the adaptive terraces. Both
drawings must load with ezdxf's strict reader with nothing for its audit to
fix, and GDAL's DXF driver must read them. The 3-D drawing holds the zone
outlines, the lifted outline, the terrace lines and, per zone, floors whose
edges are open 3-D polylines each at one height; edges of different floors of
a zone never cross. Set LW_TERRACE_PNG to a folder to get the terrace layers
rendered as pictures.
"""
import logging
import os
import shutil
import subprocess
import sys

logging.disable(logging.CRITICAL)
from shapely.geometry import LineString  # noqa: E402
from shapely.strtree import STRtree  # noqa: E402
from checklib import fail, load_strict  # noqa: E402

INFO = "_wb-3.0-ws-3.0-A-60.0-ZO-3.0"
NAME = "Lô_Đồi_12"


def load_strict_and_gdal(path):
    doc = load_strict(path)
    info = subprocess.run(["ogrinfo", "-ro", "-so", "-al", path], capture_output=True, text=True)
    if info.returncode != 0 or "Feature Count" not in info.stdout:
        print(info.stdout[-2000:], info.stderr[-2000:])
        fail(f"GDAL's DXF driver could not read {path}")
    return doc


def render(doc, layers, png):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(14, 14))
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown"]
    for k, layer in enumerate(layers):
        for pl in doc.modelspace().query(f'POLYLINE[layer=="{layer}"]'):
            pts = [(v.dxf.location.x, v.dxf.location.y) for v in pl.vertices]
            ax.plot([p[0] for p in pts], [p[1] for p in pts], lw=0.6, color=colours[k % len(colours)])
    ax.set_aspect("equal")
    fig.savefig(png, dpi=110)
    plt.close(fig)


def main():
    core_tests, out_dir = sys.argv[1], sys.argv[2]
    out = os.path.join(out_dir, "terrace_run")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, LW_TERRACE_OUT=out)
    r = subprocess.run([core_tests, "--gtest_filter=TerraceRun.AdaptiveTerracesOnAHillFromGeoTiff"], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        print(r.stdout[-4000:])
        fail("the run failed")
    doc = load_strict_and_gdal(os.path.join(out, f"3D_Result_contour_DuAn_{INFO}.dxf"))
    load_strict_and_gdal(os.path.join(out, f"2D_Result_contour_DuAn_{INFO}.dxf"))
    msp = doc.modelspace()
    layers = {l.dxf.name: l for l in doc.layers}
    for name, colour in ((f"3D-TERRACE_ADAPTIVE_{NAME}", 2), (f"3D-BOUNDARY_{NAME}", 1),
                         (f"3D-TERRACE_LINE_{NAME}", 4)):
        if name not in layers or layers[name].color != colour:
            fail(f"layer {name} missing or not colour {colour}")
    bound = msp.query(f'POLYLINE[layer=="3D-BOUNDARY_{NAME}"]')
    if len(bound) != 1 or not bound[0].is_closed:
        fail("the lifted outline is not one closed polyline")
    zones = sorted({e.dxf.layer for e in msp if e.dxf.layer.startswith(f"3D-SUB_PLOT_{NAME}_")})
    if not zones:
        fail("no zone outlines")
    terrace_layers = sorted(n for n in layers if n.startswith(f"3D-TERRACE_ADAPTIVE_{NAME}_"))
    if len(terrace_layers) != len(zones):
        fail(f"{len(terrace_layers)} terrace layers for {len(zones)} zones")
    floors = 0
    for layer in terrace_layers:
        lines = []
        for pl in msp.query(f'POLYLINE[layer=="{layer}"]'):
            if not pl.is_3d_polyline or pl.is_closed:
                fail(f"{layer}: an edge is not an open 3-D polyline")
            pts = [v.dxf.location for v in pl.vertices]
            zs = {round(p.z, 9) for p in pts}
            if len(zs) != 1:
                fail(f"{layer}: an edge changes height")
            lines.append((zs.pop(), LineString([(p.x, p.y) for p in pts])))
        heights = sorted({z for z, _ in lines})
        floors += len(heights)
        # Edges of different floors never cross.
        tree = STRtree([g for _, g in lines])
        index = {id(g): z for z, g in lines}
        for z, g in lines:
            for other in tree.query(g):
                if index[id(other)] != z and g.crosses(other):
                    fail(f"{layer}: the floors at {z} and {index[id(other)]} cross")
    if floors < 20:
        fail(f"only {floors} floors")
    png_dir = os.environ.get("LW_TERRACE_PNG")
    if png_dir:
        os.makedirs(png_dir, exist_ok=True)
        render(doc, terrace_layers, os.path.join(png_dir, "terrace_floors.png"))
        render(doc, [f"3D-TERRACE_LINE_{NAME}", f"3D-BOUNDARY_{NAME}"] + zones,
               os.path.join(png_dir, "terrace_lines_zones.png"))
    print(f"OK: {len(zones)} zones, {floors} floors, drawing {os.path.getsize(os.path.join(out, f'3D_Result_contour_DuAn_{INFO}.dxf'))} bytes")


if __name__ == "__main__":
    main()
