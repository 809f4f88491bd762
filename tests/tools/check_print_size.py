#!/usr/bin/env python3
"""--print-size is the printed object's largest side, as PrusaSlicer measures it.

  check_print_size.py HOST WORK

Writes the --3mf of presets flat and twisted at thicknesses from thin to
thick, with --print-size 80, and asks PrusaSlicer's --info for the object's
size: its largest side is 80 mm (to PrusaSlicer's 0.01 mm), thickness
included (before, the faces' box was 80 and the object 80.2 to 84.3 mm). With
--base 0.6 the footing adds 0.6 mm below and 2 mm on every side: the object
is 4 mm wider and deeper and 0.6 mm higher than without it.
"""
import concurrent.futures
import os
import re
import subprocess
import sys

PRINT_SIZE = 80.0
BASE = 0.6
MARGIN = 2.0
CASES = [(preset, twisted, thickness)
         for preset, twisted in ((0, 1), (3, 0), (4, 1), (5, 0), (6, 1))
         for thickness in ('0.4', '1.2', '10')]


def run(args):
    result = subprocess.run(args, capture_output=True, text=True, errors='replace')
    if result.returncode != 0:
        raise RuntimeError(f'{" ".join(args)} exited {result.returncode}:\n'
                           f'{result.stdout[-2000:]}{result.stderr[-2000:]}')
    return result.stdout


def size(host, work, name, preset, twisted, extra):
    settings = os.path.join(work, name + '.ini')
    model = os.path.join(work, name + '.3mf')
    with open(settings, 'w', encoding='ascii') as f:
        f.write(f'[Setup]\nPanelType={preset}\nPanelTwisted={twisted}\n')
    run([host, settings, '--3mf', model, '--print-size', f'{PRINT_SIZE:g}', '--quiet'] + extra)
    info = run(['prusa-slicer', '--info', model, '--loglevel', '1'])
    sizes = [float(v) for v in re.findall(r'^size_[xyz] = ([0-9.]+)', info, re.M)]
    if len(sizes) != 3:
        raise RuntimeError(f'{name}: --info gives no size:\n{info}')
    return sizes


def check(host, work, preset, twisted, thickness):
    name = f'preset-{preset}-{"twisted" if twisted else "flat"}-{thickness}'
    alone = size(host, work, name, preset, twisted, ['--thickness', thickness])
    based = size(host, work, name + '-base', preset, twisted,
                 ['--thickness', thickness, '--base', f'{BASE:g}'])
    failures = []
    if abs(max(alone) - PRINT_SIZE) > 0.011:
        failures.append(f'{name}: PrusaSlicer measures {alone}, largest side not {PRINT_SIZE:g}')
    wanted = [alone[0] + 2 * MARGIN, alone[1] + 2 * MARGIN, alone[2] + BASE]
    if any(abs(a - b) > 0.021 for a, b in zip(based, wanted)):
        failures.append(f'{name}: with --base {BASE:g} PrusaSlicer measures {based}, '
                        f'not {wanted}')
    return f'{name} mm: {alone}, with --base {BASE:g}: {based}', failures


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    host, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        for job in [pool.submit(check, host, work, *case) for case in CASES]:
            line, wrong = job.result()
            print(line)
            failures += wrong
    if failures:
        raise SystemExit('\n'.join(failures))


if __name__ == '__main__':
    main()
