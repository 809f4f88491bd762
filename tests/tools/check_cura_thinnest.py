#!/usr/bin/env python3
"""The thinnest panel lumivex-host accepts prints whole in CuraEngine too.

  check_cura_thinnest.py HOST WORK DEFINITIONS [THICKNESS]

Reads the smallest --thickness from lumivex-host's --help ("from MIN to
MAX"), or takes THICKNESS, writes every twisted preset's printable --stl at
it and slices each with CuraEngine (a Creality Ender-3 of Debian's printer
definitions; DEFINITIONS: Cura's resources folder) and with PrusaSlicer's
default profile, the presets side by side. CuraEngine must print as high as
PrusaSlicer: the height of its highest extruding move no more than a layer
and a half (0.3 mm) below PrusaSlicer's, which prints these whole. At
0.2 mm CuraEngine stops far lower (preset 0 at 47.6 of 80 mm, preset 4 at
23.7 of 40), with empty layers and no error.
"""
import concurrent.futures
import os
import re
import subprocess
import sys

PRESETS = range(7)
# Both slicers' layers are 0.2 mm by default: the top may differ by a layer
# and a half where one of them rounds its last layer differently.
TOLERANCE = 0.3


def run(args, env=None):
    result = subprocess.run(args, capture_output=True, text=True, errors='replace', env=env)
    if result.returncode != 0:
        raise RuntimeError(f'{" ".join(args)} exited {result.returncode}:\n'
                           f'{result.stdout[-2000:]}{result.stderr[-2000:]}')
    return result.stdout + result.stderr


def thinnest(host):
    helptext = ' '.join(run([host, '--help']).split())
    match = re.search(r'--thickness MM thickness of every printed panel in millimetres, '
                      r'from ([0-9.]+) to', helptext)
    if not match:
        raise SystemExit('--help gives no range for --thickness')
    return match.group(1)


def top_of_print(gcode):
    """The height of the highest move that extrudes (moves along x or y while
    the extruder's absolute or relative position grows)."""
    z = 0.0
    e = 0.0
    relative = False
    top = None
    with open(gcode, encoding='utf-8', errors='replace') as f:
        for line in f:
            code = line.split(';', 1)[0].split()
            if not code:
                continue
            if code[0] == 'M83':
                relative = True
            elif code[0] == 'M82':
                relative = False
            elif code[0] == 'G92':
                for word in code[1:]:
                    if word[0] == 'E':
                        e = float(word[1:])
            elif code[0] in ('G0', 'G1'):
                # A start G-code may hold unfilled fields ("Y{machine_depth}").
                words = {w[0]: float(w[1:]) for w in code[1:]
                         if w[0] in 'XYZE' and re.fullmatch(r'-?[0-9.]+', w[1:])}
                z = words.get('Z', z)
                extrudes = False
                if 'E' in words:
                    extrudes = words['E'] > 0 if relative else words['E'] > e
                    e = e + words['E'] if relative else words['E']
                if extrudes and ('X' in words or 'Y' in words):
                    top = z if top is None else max(top, z)
    return top


def slice_preset(host, work, resources, thickness, preset):
    name = f'preset-{preset}-twisted-{thickness}'
    settings = os.path.join(work, name + '.ini')
    stl = os.path.join(work, name + '.stl')
    with open(settings, 'w', encoding='ascii') as f:
        f.write(f'[Setup]\nPanelType={preset}\nPanelTwisted=1\n')
    run([host, settings, '--stl', stl, '--thickness', thickness, '--quiet'])
    tops = {}
    cura_gcode = os.path.join(work, name + '-cura.gcode')
    env = dict(os.environ, CURA_ENGINE_SEARCH_PATH=os.pathsep.join(
        os.path.join(resources, folder) for folder in ('definitions', 'extruders')))
    log = run(['CuraEngine', 'slice', '-j',
               os.path.join(resources, 'definitions', 'creality_ender3.def.json'),
               '-l', stl, '-o', cura_gcode], env=env)
    tops['CuraEngine'] = top_of_print(cura_gcode)
    overlapping = 'overlapping faces' in log
    prusa_gcode = os.path.join(work, name + '-prusa.gcode')
    run(['prusa-slicer', '--export-gcode', stl, '--output', prusa_gcode, '--loglevel', '1'])
    tops['PrusaSlicer'] = top_of_print(prusa_gcode)
    return name, tops, overlapping


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    host, work, resources = sys.argv[1:4]
    thickness = sys.argv[4] if len(sys.argv) == 5 else thinnest(host)
    os.makedirs(work, exist_ok=True)
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        jobs = [pool.submit(slice_preset, host, work, resources, thickness, preset)
                for preset in PRESETS]
        for job in jobs:
            name, tops, overlapping = job.result()
            cura, prusa = tops['CuraEngine'], tops['PrusaSlicer']
            print(f'{name} mm: top of print CuraEngine {cura}, PrusaSlicer {prusa}'
                  + (', "Mesh has overlapping faces"' if overlapping else ''))
            if cura is None or prusa is None or cura < prusa - TOLERANCE:
                failures.append(f'{name} mm: CuraEngine prints up to z = {cura}, '
                                f'PrusaSlicer up to {prusa}')
    if failures:
        raise SystemExit('\n'.join(failures))


if __name__ == '__main__':
    main()
