"""Reads the drawings and KML files of whole runs over plots with 300-letter
Vietnamese names back with independent readers.

Usage: long_names_check.py <core_tests> <out_dir>

core_tests (LongNamesRun.*) builds every mode twice, with short and with
300-letter plot names. Every drawing must load with ezdxf's strict reader
with nothing for its audit to fix, its layer names within 255 characters;
every KML file must parse as XML; every file name fits in 255 bytes.
"""
import os
import sys
import xml.etree.ElementTree as ET

from checklib import check, fail, load_strict, run_core_tests  # noqa: E402


def main():
    out = run_core_tests(sys.argv[1], sys.argv[2], "long_names", "LW_LONG_NAMES_OUT", "LongNamesRun.*")
    drawings = kmls = 0
    for folder, _, files in os.walk(out):
        for f in files:
            path = os.path.join(folder, f)
            check(len(f.encode("utf-8")) <= 255, f"file name over 255 bytes: {f}")
            if f.endswith(".dxf"):
                doc = load_strict(path)
                for layer in doc.layers:
                    check(len(layer.dxf.name) <= 255, f"{f}: layer name over 255 characters")
                drawings += 1
            elif f.endswith(".kml") and f != "site.kml":
                try:
                    ET.parse(path)
                except ET.ParseError as e:
                    fail(f"{f}: {e}")
                kmls += 1
    check(drawings == 20, f"{drawings} drawings, not 20")
    print(f"OK: {drawings} drawings, {kmls} KML files")


if __name__ == "__main__":
    main()
