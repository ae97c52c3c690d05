"""Checks that every drawing opens on everything it shows.

Usage: drawing_extents_check.py <core_tests> <out_dir>

core_tests (RunOutputsForCheck.*) writes both drawings of a run in every mode
over a small site, and the plan and 3-D drawing of a 24-plot site. For each
drawing, ezdxf computes the extents of model space with block references
expanded (ezdxf.bbox); they must lie within the header's $EXTMIN/$EXTMAX (to
a millimetre), and the active viewport (centre, height, aspect ratio) must
show all of them.
"""
import logging
import os
import sys

logging.disable(logging.CRITICAL)
from checklib import check, load_strict, write_outputs  # noqa: E402
from ezdxf import bbox  # noqa: E402

TOL = 0.001  # one millimetre in drawing units


def check_drawing(path):
    """True when the drawing shows something (then its header and view are checked)."""
    doc = load_strict(path)
    box = bbox.extents(doc.modelspace(), fast=False)
    if not box.has_data:
        return False
    mn, mx = doc.header["$EXTMIN"], doc.header["$EXTMAX"]
    name = os.path.relpath(path, os.path.dirname(os.path.dirname(path)))
    for axis, lo, hi, e_lo, e_hi in (("x", mn[0], mx[0], box.extmin.x, box.extmax.x),
                                     ("y", mn[1], mx[1], box.extmin.y, box.extmax.y),
                                     ("z", mn[2], mx[2], box.extmin.z, box.extmax.z)):
        check(lo - TOL <= e_lo and e_hi <= hi + TOL,
              f"{name}: drawing spans {axis} {e_lo:.3f}..{e_hi:.3f}, header extents {lo:.3f}..{hi:.3f}")
    active = doc.viewports.get("*Active")
    check(active, f"{name}: no active viewport")
    vp = active[0]
    cx, cy = vp.dxf.center[0], vp.dxf.center[1]
    half_h = vp.dxf.height / 2.0
    half_w = vp.dxf.height * vp.dxf.aspect_ratio / 2.0
    check(cx - half_w <= box.extmin.x + TOL and box.extmax.x <= cx + half_w + TOL
          and cy - half_h <= box.extmin.y + TOL and box.extmax.y <= cy + half_h + TOL,
          f"{name}: the view {cx - half_w:.3f}..{cx + half_w:.3f} x {cy - half_h:.3f}..{cy + half_h:.3f} "
          f"misses part of {box.extmin.x:.3f}..{box.extmax.x:.3f} x {box.extmin.y:.3f}..{box.extmax.y:.3f}")
    return True


def main():
    core_tests, out_dir = sys.argv[1], os.path.join(sys.argv[2], "drawing_extents")
    write_outputs(core_tests, out_dir, "LW_RUN_OUT", "RunOutputsForCheck.*", "the run outputs")
    drawings = sorted(os.path.join(d, f) for d, _, files in os.walk(out_dir) for f in files if f.endswith(".dxf"))
    # Five modes and the 24-plot site, each with its plan and its 3-D drawing
    # (the 24-plot site has no elevation samples: its 3-D drawing is empty).
    check(len(drawings) >= 12, f"only {len(drawings)} drawings written")
    shown = sum(check_drawing(path) for path in drawings)
    check(shown >= 11, f"only {shown} of {len(drawings)} drawings show anything")
    print(f"drawing extents: {shown} drawings ok")


if __name__ == "__main__":
    main()
