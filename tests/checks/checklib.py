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


def run_core_tests(core_tests, out_dir, name, env_var, gtest_filter):
    """Runs the core tests of `gtest_filter` with `env_var` set to a fresh
    folder `name` under `out_dir`, where they keep their outputs; fails when
    they fail. Returns that folder."""
    import os
    import shutil
    import subprocess

    out = os.path.join(out_dir, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(os.environ, **{env_var: out})
    r = subprocess.run([core_tests, f"--gtest_filter={gtest_filter}"], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        print(r.stdout[-4000:])
        fail("the run failed")
    return out
