"""Shared pieces of the independent-reader checks: failing with a message and
the strict DXF load (ezdxf's reader, then its audit, which must find nothing
to fix)."""
import logging
import sys

logging.disable(logging.CRITICAL)
import ezdxf  # noqa: E402


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def check(cond, msg):
    if not cond:
        fail(msg)


def load_strict(path):
    try:
        doc = ezdxf.readfile(path)
    except Exception as e:  # noqa: BLE001
        fail(f"{path}: ezdxf could not load it: {e}")
    auditor = doc.audit()
    if auditor.has_errors or auditor.has_fixes:
        for e in auditor.errors:
            print("  error:", e.message)
        for f in auditor.fixes:
            print("  fix:", f.message)
        fail(f"{path}: audit found {len(auditor.errors)} errors and {len(auditor.fixes)} fixes")
    return doc
