#!/usr/bin/env python3
"""lumivex-host's 3MF as the slicers and an independent reader take it.

  check_3mf_slicers.py HOST WORK lib3mf READER
      lib3mf (READER: read_3mf_strict) reads the --3mf of every preset, flat
      and twisted, with and without a footing, in strict mode with no
      warning, every mesh manifold and oriented; and refuses --3mf-for
      bambu's (an attribute of no namespace).
  check_3mf_slicers.py HOST WORK prusa PRESET TWISTED [VERSION]
      PrusaSlicer (VERSION 2.5, the default, or 2.9: see slicers.py) loads
      the preset's --3mf as one object whose parts are the units in place,
      each on its extruder (its own re-export, read back); slices it with one
      extruder per unit, changing to every tool and using every filament,
      and so again with the parts' extruders taken out of the file (the
      paint alone); --info finds one object as large as --print-size.
  check_3mf_slicers.py HOST WORK cura PRESET TWISTED DEFINITIONS
      CuraEngine, with the Creality Ender-3 of Debian's printer definitions
      (DEFINITIONS: the folder of Cura's resources) and 0.3 mm layers, slices
      the preset's --3mf parts to G-code that extrudes.
"""
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

import slicers
from slicers import fail, run

CORE = '{http://schemas.microsoft.com/3dmanufacturing/core/2015/02}'
PRINT_SIZE = 80.0
THICKNESS = 1.2


def preset_3mf(host, work, preset, twisted, extra=()):
    return slicers.preset_file(host, work, preset, twisted, extra=extra)


def parts(model):
    """The parts of our 3MF: (name, extruder, points of its triangles), and
    the build item's translation."""
    with zipfile.ZipFile(model) as package:
        root = ET.fromstring(package.read('3D/3dmodel.model'))
        config = ET.fromstring(package.read('Metadata/Slic3r_PE_model.config'))
    points = [tuple(float(v.get(a)) for a in 'xyz') for v in root.iter(CORE + 'vertex')]
    triangles = [[int(t.get(k)) for k in ('v1', 'v2', 'v3')] for t in root.iter(CORE + 'triangle')]
    transform = [float(v) for v in root.find(CORE + 'build').find(CORE + 'item')
                 .get('transform').split()]
    found = []
    for volume in config.findall('object/volume'):
        meta = {m.get('key'): m.get('value') for m in volume.findall('metadata')}
        part = triangles[int(volume.get('firstid')):int(volume.get('lastid')) + 1]
        found.append((meta['name'], int(meta['extruder']),
                      [[points[i] for i in t] for t in part]))
    return found, transform[9:12]


def centre(triangles):
    corners = [p for t in triangles for p in t]
    return [(min(p[k] for p in corners) + max(p[k] for p in corners)) / 2 for k in range(3)]


def lib3mf(host, work, reader):
    models = []
    for preset in range(7):
        for twisted in (0, 1):
            models.append(preset_3mf(host, work, preset, twisted)[1])
            models.append(preset_3mf(host, work, preset, twisted,
                                     ('--base', '0.6', '--filaments', '2'))[1])
    result = run([reader] + models, check=False)
    print(result.stdout + result.stderr)
    if result.returncode != 0:
        fail(f'lib3mf: {result.returncode}')
    # --3mf-for bambu's bare paint_color is refused, as --help says.
    _, bambu = preset_3mf(host, work, 6, 1, ('--3mf-for', 'bambu'))
    result = run([reader, bambu], check=False)
    if result.returncode == 0 or 'Invalid Attribute' not in result.stdout:
        fail(f'lib3mf reads --3mf-for bambu strictly: {result.stdout}')


def without_part_extruders(model, path):
    """A copy of our 3MF whose parts name no extruder: only the paint says
    which unit goes to which tool."""
    with zipfile.ZipFile(model) as package, zipfile.ZipFile(path, 'w') as out:
        for name in package.namelist():
            data = package.read(name)
            if name == 'Metadata/Slic3r_PE_model.config':
                data = re.sub(rb'\s*<metadata type="volume" key="extruder" value="\d+"/>', b'',
                              data)
            out.writestr(name, data)


def tools_and_filament(version, name, model, gcode, units, what):
    """Sliced with one extruder per unit, every tool used and every filament
    extruded (one extruder: no tool change)."""
    result = slicers.slice_prusa(version, model, gcode, slicers.multi_extruder_options(units))
    if result.returncode != 0 or not os.path.exists(gcode):
        fail(f'{name}: PrusaSlicer {version} ({what}) exited {result.returncode}:\n'
             f'{result.stdout[-2000:]}{result.stderr[-2000:]}')
        return
    text = slicers.GCode(gcode)
    wanted = set(range(units)) if units > 1 else text.tools & {0}
    if text.tools != wanted or len(text.filament) != units or \
            not all(v > 0 for v in text.filament):
        fail(f'{name}: PrusaSlicer {version}, {what}, {units} extruders: tools '
             f'{sorted(text.tools)}, filament used {text.filament}')
    else:
        print(f'{name}: PrusaSlicer {version}, {what}: tools {sorted(text.tools)}, '
              f'filament used {text.filament} mm')


def prusa(host, work, preset, twisted, version):
    name, model = preset_3mf(host, work, preset, twisted)
    name += '-' + version
    ours, translation = parts(model)
    units = len(ours)
    # What PrusaSlicer makes of it, in its own words: its re-export.
    again = os.path.join(work, name + '-prusa.3mf')
    slicers.prusa(version, ['--export-3mf', '--output', again, model])
    with zipfile.ZipFile(again) as package:
        root = ET.fromstring(package.read('3D/3dmodel.model'))
        config = ET.fromstring(package.read('Metadata/Slic3r_PE_model.config'))
    objects = config.findall('object')
    items = root.find(CORE + 'build').findall(CORE + 'item')
    if len(objects) != 1 or len(items) != 1:
        fail(f'{name}: PrusaSlicer makes {len(objects)} objects, {len(items)} instances')
        return
    offset = [float(v) for v in items[0].get('transform').split()][9:12]
    if any(abs(a - b) > 1e-3 for a, b in zip(offset, translation)):
        fail(f'{name}: PrusaSlicer places the object at {offset}, not {translation}')
    volumes = objects[0].findall('volume')
    if len(volumes) != units:
        fail(f'{name}: {units} units, PrusaSlicer has {len(volumes)} parts')
        return
    for (part, extruder, triangles), volume in zip(ours, volumes):
        meta = {m.get('key'): m.get('value') for m in volume.findall('metadata')}
        matrix = [float(v) for v in meta.get('matrix', '').split()]
        where = [matrix[3], matrix[7], matrix[11]] if len(matrix) == 16 else None
        if meta.get('name') != part or meta.get('extruder') != str(extruder) or \
                meta.get('volume_type') != 'ModelPart':
            fail(f'{name}: part {part} on extruder {extruder}: PrusaSlicer has {meta}')
        if where is None or any(abs(a - b) > 1e-3 for a, b in zip(where, centre(triangles))):
            fail(f'{name}: part {part} at {centre(triangles)}: PrusaSlicer puts it at {where}')
    if [e for _, e, _ in ours] != list(range(1, units + 1)):
        fail(f'{name}: extruders {[e for _, e, _ in ours]}')
    # One extruder per unit: every tool used, every filament extruded; and
    # so again with the parts' extruders taken out of the file, the paint
    # alone putting each unit on its tool.
    tools_and_filament(version, name, model, os.path.join(work, name + '.gcode'), units,
                       "the parts' extruders")
    if units > 1:
        painted = os.path.join(work, name + '-paint-only.3mf')
        without_part_extruders(model, painted)
        tools_and_filament(version, name, painted, os.path.join(work, name + '-paint.gcode'),
                           units, 'the paint alone')
    # One object, as large as the print size (the thickness adds to it).
    info = slicers.prusa(version, ['--info', model]).stdout
    sizes = [float(v) for v in re.findall(r'^size_[xyz] = ([0-9.]+)', info, re.M)]
    if len(sizes) != 3 or not PRINT_SIZE <= max(sizes) <= PRINT_SIZE + 2 * THICKNESS:
        fail(f'{name}: --info: {info}')


def stl(path, triangles, translation):
    data = bytearray(80) + struct.pack('<I', len(triangles))
    for t in triangles:
        corners = [c + d for p in t for c, d in zip(p, translation)]
        data += struct.pack('<12fH', 0, 0, 0, *corners, 0)
    with open(path, 'wb') as f:
        f.write(data)


def cura(host, work, preset, twisted, resources):
    name, model = preset_3mf(host, work, preset, twisted)
    ours, translation = parts(model)
    meshes = []
    for k, (_, _, triangles) in enumerate(ours):
        path = os.path.join(work, f'{name}-part{k}.stl')
        stl(path, triangles, translation)
        meshes += ['-l', path]
    gcode = os.path.join(work, name + '-cura.gcode')
    env = dict(os.environ)
    env['CURA_ENGINE_SEARCH_PATH'] = os.pathsep.join(
        os.path.join(resources, d) for d in ('definitions', 'extruders'))
    run(['CuraEngine', 'slice', '-j', os.path.join(resources, 'definitions',
                                                   'creality_ender3.def.json'),
         '-s', 'layer_height=0.3', '-o', gcode] + meshes, env=env)
    with open(gcode, encoding='utf-8', errors='replace') as f:
        text = f.read()
    layers = re.search(r'^;LAYER_COUNT:(\d+)', text, re.M)
    extrusions = len(re.findall(r'^G1 .*E[0-9.]+', text, re.M))
    if not layers or int(layers.group(1)) < 2 or extrusions == 0:
        fail(f'{name}: CuraEngine: {layers.group(0) if layers else "no layers"}, '
             f'{extrusions} extrusions')
    else:
        print(f'{name}: CuraEngine: {layers.group(1)} layers, {extrusions} extrusions')


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    host, work, what = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    if what == 'lib3mf' and len(sys.argv) == 5:
        lib3mf(host, work, sys.argv[4])
    elif what == 'prusa' and len(sys.argv) in (6, 7):
        prusa(host, work, int(sys.argv[4]), int(sys.argv[5]),
              sys.argv[6] if len(sys.argv) == 7 else '2.5')
    elif what == 'cura' and len(sys.argv) == 7:
        cura(host, work, int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    else:
        raise SystemExit(__doc__)
    slicers.finish()


if __name__ == '__main__':
    main()
