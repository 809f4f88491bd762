#!/usr/bin/env python3
"""Runs bench_plugin_run and prints, per settings case, the median time of a
whole run through the shipped library (PluginExecKV7), of its parts
(LoadSettings, BuildShape) and of the floor, and the ratio of a run to its
floor; then the time to load the library and the first call after loading.
All benchmarks of one invocation are interleaved at random, repetition by
repetition, so that a slow spell of the machine hits them all alike. Pin it to
one core: taskset -c 2 python3 bench/ratios.py BENCH_BINARY 31

Usage: bench/ratios.py BENCH_BINARY [REPETITIONS]
"""
import json
import subprocess
import sys


def main() -> int:
    binary = sys.argv[1]
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "31"
    out = subprocess.run(
        [binary, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
         "--benchmark_min_time=0.05", "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name, case = b["run_name"].split("/")
            medians[(name, b.get("label", case))] = b["real_time"] / 1000
    print("| settings | PluginExecKV7 | LoadSettings | BuildShape | floor | run / floor |")
    print("|---|---|---|---|---|---|")
    for case, title in (("default", "default (preset 0, 8 flat quads, step 2)"),
                        ("heavy", "heavy (preset 0, 64 twisted quads, step 1)")):
        run = medians[("BM_PluginExec", case)]
        load = medians[("BM_LoadSettings", case)]
        build = medians[("BM_BuildShape", case)]
        floor = medians[("BM_Floor", case)]
        print(f"| {title} | {run:.2f} µs | {load:.2f} µs | {build:.2f} µs | {floor:.2f} µs "
              f"| {run / floor:.2f} |")
    first = subprocess.run([binary, "--first-call", repetitions], check=True,
                           capture_output=True, text=True).stdout
    figures = dict(line.split() for line in first.splitlines())
    print(f"\nloading the library: {float(figures['load_us']):.0f} µs; "
          f"first call after loading, on a fresh record: {float(figures['first_call_us']):.0f} µs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
