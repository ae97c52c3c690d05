"""Reads the Step 1 sampling point files back with independent readers.

Usage: step1_kml_check.py <core_tests> <out_dir>

core_tests (Step1Batch.WritesTheExpectedFilesByteForByte) copies the point
files it wrote into <out_dir>/step1 when LW_STEP1_SAMPLE_DIR is set. Each file
must be well-formed for xmllint, and GDAL's KML driver must read one layer of
Point features whose coordinates match the ones in the file text.
"""
import os
import re
import subprocess
import sys

from osgeo import ogr

EXPECTED = {"_GRID_": 41, "_LINE_": 12}


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def main():
    core_tests, out_dir = sys.argv[1], os.path.join(sys.argv[2], "step1")
    os.makedirs(out_dir, exist_ok=True)
    for f in os.listdir(out_dir):
        os.remove(os.path.join(out_dir, f))
    env = dict(os.environ, LW_STEP1_SAMPLE_DIR=out_dir)
    r = subprocess.run([core_tests, "--gtest_filter=Step1Batch.WritesTheExpectedFilesByteForByte"], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        fail("core_tests failed:\n" + r.stdout + r.stderr)
    files = sorted(os.listdir(out_dir))
    if len(files) != 2:
        fail(f"expected two point files, found {files}")
    ogr.UseExceptions()
    for name in files:
        path = os.path.join(out_dir, name)
        x = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
        if x.returncode != 0:
            fail(f"xmllint refuses {name}: {x.stderr}")
        want = [n for key, n in EXPECTED.items() if key in name]
        if len(want) != 1:
            fail(f"unexpected file name {name}")
        text = open(path, encoding="utf-8").read()
        coords = [tuple(float(v) for v in m.split(",")[:2])
                  for m in re.findall(r"<coordinates>([^<]*)</coordinates>", text)]
        ds = ogr.Open(path)
        if ds is None or ds.GetLayerCount() != 1:
            fail(f"GDAL reads no single layer from {name}")
        layer = ds.GetLayer(0)
        got = []
        for feat in layer:
            g = feat.GetGeometryRef()
            if g is None or g.GetGeometryName() != "POINT":
                fail(f"{name}: a feature that is not a point")
            got.append((g.GetX(), g.GetY()))
        if len(got) != want[0] or got != coords:
            fail(f"{name}: GDAL read {len(got)} points, expected {want[0]} matching the text")
    print("OK", files)


main()
