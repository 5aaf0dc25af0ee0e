#!/usr/bin/env python3
"""What a start of the real kvisla costs, by hand (not part of ctest).

1. Exec to main: kvisla and, as the reference in the same run, /bin/true are started N times each,
   interleaved, with a small preloaded library (src/8_startup/startup/bench/probe/time_at_main.c, compiled
   here with cc) that writes the monotonic clock when main is about to run and ends the process.
   The time from just before the start to that reading is exec, loading, relocation and the
   libraries' initialisation; main's own work is not in it.
2. The libraries the dynamic linker loads before main (LD_TRACE_LOADED_OBJECTS).
3. The idle desktop: kvisla --start-hidden with the test desktop (as bench_dictation_latency.py
   starts it), left alone for a while; its resident and proportional memory (median of a few
   readings) and the shared libraries it has mapped by then.

    tests/e2e/bench_start.py [--build build] [--runs 25] [--idle 5] [--list]

The machine should be quiet for the exec-to-main figure; a loaded machine spreads it.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_dictation_latency import Kvisla  # noqa: E402


def exec_to_main_ms(binary, probe):
    env = dict(os.environ, LD_PRELOAD=probe)
    before = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    out = subprocess.run([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
    return (int(out) - before) / 1e6


def loaded_libraries(binary):
    out = subprocess.run([binary], env=dict(os.environ, LD_TRACE_LOADED_OBJECTS="1"), capture_output=True,
                         text=True, check=True).stdout
    return sorted(line.split()[0] for line in out.splitlines() if line.strip() and "vdso" not in line)


def mapped_libraries(pid):
    libs = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if re.search(r"\.so(\.|$)", path):
                libs.add(os.path.basename(path))
    return sorted(libs)


def memory_kb(pid):
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] in ("Rss:", "Pss:"):
                fields[parts[0][:-1]] = int(parts[1])
    return fields["Rss"], fields["Pss"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--runs", type=int, default=25)
    parser.add_argument("--idle", type=float, default=5.0, help="seconds the desktop is left alone")
    parser.add_argument("--list", action="store_true", help="print the libraries by name")
    args = parser.parse_args()
    binary = os.path.join(args.build, "bin", "kvisla")

    root = tempfile.mkdtemp(prefix="kvisla-start-bench-")
    try:
        probe = os.path.join(root, "libtime_at_main.so")
        subprocess.run([os.environ.get("CC", "cc"), "-shared", "-fPIC", "-O2", "-o", probe,
                        os.path.join(here, "..", "..", "src", "8_startup", "startup", "bench", "probe", "time_at_main.c"), "-ldl"],
                       check=True)

        times = {"/bin/true": [], binary: []}
        for _ in range(args.runs):
            for b in times:
                times[b].append(exec_to_main_ms(b, probe))
        for b, values in times.items():
            print(f"exec to main, {os.path.basename(b):<8} median {statistics.median(values):7.2f} ms"
                  f"   min {min(values):7.2f}   max {max(values):7.2f}   ({args.runs} starts)")
        print(f"exec to main beyond /bin/true: {statistics.median(times[binary]) - statistics.median(times['/bin/true']):.2f} ms")

        at_start = loaded_libraries(binary)
        print(f"libraries loaded before main: {len(at_start)}")
        if args.list:
            print("  " + "\n  ".join(at_start))

        app = Kvisla(binary, root)
        app.start()
        time.sleep(args.idle)
        readings = []
        for _ in range(5):
            readings.append(memory_kb(app.proc.pid))
            time.sleep(0.2)
        mapped = mapped_libraries(app.proc.pid)
        app.stop()
        rss = statistics.median(r[0] for r in readings) / 1024
        pss = statistics.median(r[1] for r in readings) / 1024
        print(f"idle desktop after {args.idle:.0f} s: {rss:.1f} MB resident, {pss:.1f} MB proportional,"
              f" {len(mapped)} shared libraries mapped")
        if args.list:
            print("  " + "\n  ".join(mapped))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
