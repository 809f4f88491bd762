#!/usr/bin/env python3
"""Runs bench_plugin_run and prints, per settings case, the median time of a
whole run (PluginExecKV7), of BuildShape alone and of the floor, and the ratio
of a run to its floor.

Usage: bench/ratios.py BENCH_BINARY [REPETITIONS]
"""
import json
import subprocess
import sys


def main() -> int:
    binary = sys.argv[1]
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "20"
    out = subprocess.run(
        [binary, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
         "--benchmark_min_time=0.1", "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name, case = b["run_name"].split("/")
            medians[(name, b.get("label", case))] = b["real_time"]
    print("| settings | PluginExecKV7 | BuildShape | floor | run / floor |")
    print("|---|---|---|---|---|")
    for case in ("default", "heavy"):
        run = medians[("BM_PluginExec", case)]
        build = medians[("BM_BuildShape", case)]
        floor = medians[("BM_Floor", case)]
        print(f"| {case} | {run / 1000:.2f} µs | {build / 1000:.2f} µs | {floor / 1000:.2f} µs "
              f"| {run / floor:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
