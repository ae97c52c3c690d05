"""Side-by-side timing of a benchmark binary and a Python baseline: each pair
runs our code (one Google Benchmark run of the named cases) and then the
baseline, back to back; the figures are printed as min / median over the
pairs, and each ratio is taken within its pair before min and median."""
import json
import os
import statistics
import subprocess
import sys
import time

PAIRS = max(3, int(os.environ.get("LW_BENCH_PAIRS", "3")))


def bench_dir():
    d = os.environ.get("LW_BENCH_BIN_DIR")
    if not d:
        d = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build-release", "bench")
    return d


def run_ours(binary, case_filter, env=None, with_cpu=False):
    """Runs one benchmark binary once on the cases matching case_filter;
    returns {case name: real time in ms}, or {case name: (real, CPU) in ms}
    with with_cpu (CPU as the benchmark measures it: the whole process for
    cases that run threads)."""
    path = os.path.join(bench_dir(), binary)
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    out = subprocess.run([path, f"--benchmark_filter={case_filter}", "--benchmark_format=json"],
                         capture_output=True, text=True, env=full_env)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        print(f"FAILED: {binary} --benchmark_filter={case_filter} exited with status {out.returncode}")
        sys.exit(1)
    data = json.loads(out.stdout)
    if not data["benchmarks"]:
        print(f"FAILED: {binary} ran no benchmark matching {case_filter}")
        sys.exit(1)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        real = b["real_time"] * scale[b["time_unit"]]
        times[name] = (real, b["cpu_time"] * scale[b["time_unit"]]) if with_cpu else real
    return times


def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return (time.perf_counter() - t0) * 1000.0, out


def timed_cpu(fn):
    """(wall ms, CPU ms of the whole process, result) of one call."""
    w0, c0 = time.perf_counter(), time.process_time()
    out = fn()
    return (time.perf_counter() - w0) * 1000.0, (time.process_time() - c0) * 1000.0, out


def fail(message):
    """Stops the run: a baseline's output differs from ours."""
    print(f"    FAILED: {message}")
    sys.stdout.flush()
    sys.exit(1)


def mm(values):
    return f"{min(values):9.1f} / {statistics.median(values):9.1f}"


def report(title, ours, baselines):
    """ours: list of ms per pair; baselines: {name: list of ms per pair}."""
    print(f"{title}")
    print(f"    ours                                     {mm(ours)} ms  (min / median of {len(ours)} pairs)")
    for name, times in baselines.items():
        ratios = [b / o for o, b in zip(ours, times)]
        print(f"    {name:<40} {mm(times)} ms   ratio {min(ratios):7.1f}x / {statistics.median(ratios):7.1f}x")
    sys.stdout.flush()
