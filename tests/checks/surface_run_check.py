"""Reads the 3-D drawing of a whole "contour" run over a real hill back with
independent readers.

Usage: surface_run_check.py <core_tests> <out_dir>

core_tests (SurfaceRun.*) builds three plots on a GeoTIFF hill with the mesh
and the interval 5. The 3-D drawing must load with ezdxf's strict reader with
nothing for its audit to fix, and GDAL's DXF driver must read it; each plot
has a mesh layer of 3DFACEs and a contour layer whose open 3-D polylines
each lie at one level (lowest sample + k * 5) and whose last polyline is the
closed outline at ground heights.
"""
import logging
import os
import subprocess
import sys

logging.disable(logging.CRITICAL)
from checklib import fail, load_strict, run_core_tests  # noqa: E402


def main():
    out = run_core_tests(sys.argv[1], sys.argv[2], "surface_run", "LW_SURFACE_OUT", "SurfaceRun.*")
    path = os.path.join(out, "3D_Result_contour_DuAn_.dxf")
    doc = load_strict(path)
    msp = doc.modelspace()
    plots = ["Lô_Đồi_1", "Lô_Đồi_2", "Lô_Đồi_3"]
    layers = {l.dxf.name: l for l in doc.layers}
    all_levels = set()
    for p in plots:
        mesh, cont = "3D-MESH_3D_" + p, "3D-CONTOUR_3D_" + p
        if mesh not in layers or layers[mesh].color != 8:
            fail(f"mesh layer {mesh} missing or not colour 8")
        if cont not in layers or layers[cont].color != 3:
            fail(f"contour layer {cont} missing or not colour 3")
        faces = msp.query(f'3DFACE[layer=="{mesh}"]')
        if len(faces) < 500:
            fail(f"{mesh}: only {len(faces)} faces")
        zs = [v.z for f in faces for v in (f.dxf.vtx0, f.dxf.vtx1, f.dxf.vtx2)]
        if not (200 < min(zs) and max(zs) < 1100):
            fail(f"{mesh}: heights {min(zs)}..{max(zs)}")
        polys = msp.query(f'POLYLINE[layer=="{cont}"]')
        if len(polys) < 10:
            fail(f"{cont}: only {len(polys)} polylines")
        for pl in polys[:-1]:
            if not pl.is_3d_polyline or pl.is_closed:
                fail(f"{cont}: a contour is not an open 3-D polyline")
            z = {round(v.dxf.location.z, 9) for v in pl.vertices}
            if len(z) != 1:
                fail(f"{cont}: a contour changes height {sorted(z)[:3]}")
            all_levels |= z
        outline = polys[-1]
        if not outline.is_closed:
            fail(f"{cont}: the outline is not closed")
        oz = [v.dxf.location.z for v in outline.vertices]
        if len(set(round(z, 3) for z in oz)) < 10:
            fail(f"{cont}: the outline has no real heights")
    levels = sorted(all_levels)
    steps = {round(b - a, 6) % 5.0 for a, b in zip(levels, levels[1:])}
    if any(1e-6 < s < 5.0 - 1e-6 for s in steps):
        fail(f"levels not 5 m apart: {levels[:5]}")
    info = subprocess.run(["ogrinfo", "-ro", "-so", "-al", path], capture_output=True, text=True)
    if info.returncode != 0 or "Feature Count" not in info.stdout:
        print(info.stdout[-2000:], info.stderr[-2000:])
        fail("GDAL's DXF driver could not read the drawing")
    print(f"OK: {len(levels)} levels, drawing {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
