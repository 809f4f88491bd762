#!/usr/bin/env python3
"""CuraEngine slices lumivex-host's printable STL without complaint.

  check_cura_slices.py HOST WORK DEFINITIONS PRESET TWISTED

Writes the preset's --stl --thickness 1.2 (flat or twisted) and slices it
with CuraEngine and a printer definition from Debian's cura package
(DEFINITIONS: its resources folder): CuraEngine exits 0, warns of no
overlapping faces (solids whose walls lie on each other) and writes G-code
that extrudes.
"""
import os
import re
import subprocess
import sys


def main():
    if len(sys.argv) != 6:
        raise SystemExit(__doc__)
    host, work, resources, preset, twisted = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    name = f'preset-{preset}-{"twisted" if twisted == "1" else "flat"}'
    settings = os.path.join(work, name + '.ini')
    stl = os.path.join(work, name + '.stl')
    gcode = os.path.join(work, name + '.gcode')
    with open(settings, 'w', encoding='ascii') as f:
        f.write(f'[Setup]\nPanelType={preset}\nPanelTwisted={twisted}\n')
    subprocess.run([host, settings, '--stl', stl, '--thickness', '1.2', '--quiet'], check=True)
    if os.path.exists(gcode):
        os.remove(gcode)
    env = dict(os.environ, CURA_ENGINE_SEARCH_PATH=os.pathsep.join(
        os.path.join(resources, folder) for folder in ('definitions', 'extruders')))
    result = subprocess.run(
        ['CuraEngine', 'slice', '-v', '-j',
         os.path.join(resources, 'definitions', 'creality_ender3.def.json'),
         '-l', stl, '-o', gcode], capture_output=True, text=True, errors='replace', env=env)
    log = result.stdout + result.stderr
    failures = []
    if result.returncode != 0 or not os.path.exists(gcode):
        failures.append(f'CuraEngine exited {result.returncode}:\n{log[-2000:]}')
    if 'overlapping faces' in log:
        failures.append('CuraEngine: "Mesh has overlapping faces"')
    if os.path.exists(gcode):
        with open(gcode, encoding='utf-8', errors='replace') as f:
            extrusions = len(re.findall(r'^G1 [^;\n]*E[0-9]', f.read(), re.M))
        if extrusions == 0:
            failures.append('the G-code extrudes nothing')
        print(f'{name}: {extrusions} extruding moves')
    if failures:
        raise SystemExit(f'{name}: ' + '; '.join(failures))


if __name__ == '__main__':
    main()
