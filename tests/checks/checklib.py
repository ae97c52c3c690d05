"""Shared pieces of the independent-reader checks: failing with a message and
the strict DXF load (ezdxf's reader, then its audit, which must find nothing
to fix)."""
import logging
import os
import re
import shutil
import subprocess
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


def write_outputs(core_tests, out_dir, env_var, test_filter, what):
    """Runs the core_tests cases `test_filter`, which write their files into
    `out_dir` (emptied first) named by the environment variable `env_var`;
    fails unless they ran and passed."""
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    env = dict(os.environ, **{env_var: out_dir})
    r = subprocess.run([core_tests, f"--gtest_filter={test_filter}"], env=env, capture_output=True, text=True)
    if r.returncode != 0 or not re.search(r"\[  PASSED  \] [1-9]", r.stdout):
        print(r.stdout[-4000:], r.stderr[-2000:])
        fail(f"core_tests could not write {what}")


def run_core_tests(core_tests, out_dir, name, env_var, gtest_filter):
    """write_outputs into a fresh folder `name` under `out_dir`; returns that
    folder."""
    out = os.path.join(out_dir, name)
    write_outputs(core_tests, out, env_var, gtest_filter, name)
    return out
