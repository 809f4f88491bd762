#!/usr/bin/env python3
"""The thinnest panel lumivex-host accepts prints: PrusaSlicer slices it.

  check_thinnest_slices.py HOST WORK PRESET TWISTED

Reads the smallest --thickness from lumivex-host's --help ("from MIN to
MAX"), writes the preset's --3mf at it (flat or twisted) and slices it with
PrusaSlicer's default profile: PrusaSlicer exits 0 (no "empty print", no
"object with no extrusions in the first layer"), warns of no empty layer,
and the G-code uses more filament than a skirt (at 0.16 mm flat panels
slice to nothing but the skirt's 37 mm).
"""
import os
import re
import subprocess
import sys


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    host, work, preset, twisted = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    helptext = ' '.join(subprocess.run([host, '--help'], capture_output=True, text=True,
                                       check=True).stdout.split())
    match = re.search(r'--thickness MM thickness of every printed panel in millimetres, '
                      r'from ([0-9.]+) to', helptext)
    if not match:
        raise SystemExit('--help gives no range for --thickness')
    thinnest = match.group(1)
    name = f'preset-{preset}-{"twisted" if twisted == "1" else "flat"}'
    settings = os.path.join(work, name + '.ini')
    model = os.path.join(work, name + '.3mf')
    gcode = os.path.join(work, name + '.gcode')
    with open(settings, 'w', encoding='ascii') as f:
        f.write(f'[Setup]\nPanelType={preset}\nPanelTwisted={twisted}\n')
    subprocess.run([host, settings, '--3mf', model, '--thickness', thinnest, '--quiet'],
                   check=True)
    if os.path.exists(gcode):
        os.remove(gcode)
    result = subprocess.run(['prusa-slicer', '--export-gcode', model, '--output', gcode,
                             '--loglevel', '1'], capture_output=True, text=True, errors='replace')
    log = result.stdout + result.stderr
    if result.returncode != 0 or not os.path.exists(gcode):
        raise SystemExit(f'{name} at {thinnest} mm: PrusaSlicer exited {result.returncode}:\n{log}')
    if 'Empty layer' in log:
        raise SystemExit(f'{name} at {thinnest} mm: {log}')
    with open(gcode, encoding='utf-8', errors='replace') as f:
        used = re.search(r'^; filament used \[mm\] = ([0-9.]+)', f.read(), re.M)
    if not used or not float(used.group(1)) > 200:
        raise SystemExit(f'{name} at {thinnest} mm: {used.group(0) if used else "no filament"}')
    print(f'{name} at {thinnest} mm: {used.group(0)}')


if __name__ == '__main__':
    main()
