"""Reads the drawings and KML files of whole runs over plots with 300-letter
Vietnamese names back with independent readers.

Usage: long_names_check.py <core_tests> <out_dir>

core_tests (LongNamesRun.*) builds every mode twice, with short and with
300-letter plot names, and once from a site file whose name holds a comma, a
formula, a line break and a line separator. Every drawing must load with
ezdxf's strict reader with nothing for its audit to fix, its layer names
within 255 characters; every KML file must parse as XML; every file name
fits in 255 bytes; every table must read back with Python's csv module with
no cell a spreadsheet would run, and the hostile site name must stand whole
in one cell of the area table.
"""
import csv
import os
import sys
import xml.etree.ElementTree as ET

from checklib import check, fail, load_strict, run_core_tests  # noqa: E402


HOSTILE_TITLE = "--- TÊN SƠ ĐỒ: Khu A,=1+1 STT giả \u202exlsx ---"


def check_table(path):
    """Every cell of a table as a spreadsheet reads it: none starts a formula
    (the program's own "---" frames and negative numbers aside). Returns the
    records."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        records = list(csv.reader(f))
    for record in records:
        for cell in record:
            if not cell or cell.startswith("---"):
                continue
            try:
                float(cell)
                continue
            except ValueError:
                pass
            check(cell[0] not in "=+-@\t\r", f"{os.path.basename(path)}: live cell {cell!r}")
    return records


def main():
    out = run_core_tests(sys.argv[1], sys.argv[2], "long_names", "LW_LONG_NAMES_OUT", "LongNamesRun.*")
    drawings = kmls = tables = 0
    hostile_titles = []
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
            elif f.endswith(".csv"):
                records = check_table(path)
                tables += 1
                if f.startswith("THONG_KE_SO_DO_") and "hostile_site" in folder:
                    hostile_titles.append(records[1])
    check(drawings == 22, f"{drawings} drawings, not 22")
    check(hostile_titles == [[HOSTILE_TITLE]], f"area table title of the hostile site: {hostile_titles}")
    print(f"OK: {drawings} drawings, {kmls} KML files, {tables} tables")


if __name__ == "__main__":
    main()
