#!/usr/bin/env python3
"""CuraEngine finds no overlapping faces in lumivex-host's solids at any accepted thickness.

  check_cura_overlaps.py HOST WORK DEFINITIONS

Writes the printable --stl of every preset, flat and twisted, at a table of
thicknesses (the thinnest --help gives, 1.2 and 10 mm), and of the shapes that
showed it (PanelType 4 twisted with PanelCount 2 or 3 at 1 mm, preset 5
flat at 10 mm, preset 3 twisted at the thinnest), and loads each into
CuraEngine (a Creality Ender-3 of Debian's printer definitions; DEFINITIONS:
Cura's resources folder; 0.6 mm layers, since only the loading matters):
CuraEngine exits 0 and never warns "Mesh has overlapping faces" (which it
says where more than two triangles meet at an edge, corners closer than
0.03 mm taken for one: solids whose edges or walls lie on each other).
"""
import concurrent.futures
import os
import re
import subprocess
import sys

THICKNESSES = ['1.2', '10']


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


def load(host, work, resources, setup, thickness):
    name = '-'.join(f'{k}{v}' for k, v in setup.items()) + f'-{thickness}'
    settings = os.path.join(work, name + '.ini')
    stl = os.path.join(work, name + '.stl')
    gcode = os.path.join(work, name + '.gcode')
    with open(settings, 'w', encoding='ascii') as f:
        f.write('[Setup]\n' + ''.join(f'{k}={v}\n' for k, v in setup.items()))
    run([host, settings, '--stl', stl, '--thickness', thickness, '--quiet'])
    env = dict(os.environ, CURA_ENGINE_SEARCH_PATH=os.pathsep.join(
        os.path.join(resources, folder) for folder in ('definitions', 'extruders')))
    log = run(['CuraEngine', 'slice', '-j',
               os.path.join(resources, 'definitions', 'creality_ender3.def.json'),
               '-s', 'layer_height=0.6', '-l', stl, '-o', gcode], env=env)
    os.remove(gcode)
    return f'{name} mm', 'overlapping faces' in log


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    host, work, resources = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    least = thinnest(host)
    cases = [({'PanelType': 4, 'PanelCount': 2, 'PanelTwisted': 1}, '1'),
             ({'PanelType': 4, 'PanelCount': 3, 'PanelTwisted': 1}, '1'),
             ({'PanelType': 5, 'PanelTwisted': 0}, '10'),
             ({'PanelType': 3, 'PanelTwisted': 1}, least)]
    cases += [({'PanelType': preset, 'PanelTwisted': twisted}, thickness)
              for thickness in [least] + THICKNESSES
              for preset in range(7) for twisted in (0, 1)]
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
        for job in [pool.submit(load, host, work, resources, *case) for case in cases]:
            name, overlapping = job.result()
            if overlapping:
                failures.append(f'{name}: CuraEngine: "Mesh has overlapping faces"')
    print(f'{len(cases)} shapes loaded, {len(failures)} with overlapping faces')
    if failures:
        raise SystemExit('\n'.join(failures))


if __name__ == '__main__':
    main()
