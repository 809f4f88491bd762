#!/usr/bin/env python3
"""lumivex-host's print files judged by tools that know nothing of it.

  check_print_files.py HOST WORK slice PRESET TWISTED
      PrusaSlicer, headless, slices the --3mf of the preset (flat or twisted)
      to G-code that uses filament.
  check_print_files.py HOST WORK solids
      admesh finds every solid of --stl --thickness closed, facing out, of
      positive volume; Python's zipfile and an XML parse find the --3mf a
      sound package: unit millimetre, one object placed whose parts are the units, each with
      its own colour and extruder, closed and of positive volume, the shape
      its print size, centred.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

import slicers
from slicers import fail, run, settings_file, units_placed

CORE = '{http://schemas.microsoft.com/3dmanufacturing/core/2015/02}'
def slice_3mf(host, work, preset, twisted):
    name, model = slicers.preset_file(host, work, preset, twisted)
    gcode = os.path.join(work, name + '.gcode')
    result = slicers.slice_prusa('2.5', model, gcode)
    if result.returncode != 0 or not os.path.exists(gcode):
        fail(f'{name}: PrusaSlicer exited {result.returncode}:\n{result.stdout}{result.stderr}')
        return
    with open(gcode, encoding='utf-8', errors='replace') as f:
        used = re.search(r'^; filament used \[mm\] = ([0-9.]+)', f.read(), re.M)
    if not used or not float(used.group(1)) > 0:
        fail(f'{name}: the G-code uses no filament ({used.group(0) if used else "no such line"})')
    else:
        print(f'{name}: {used.group(0)}')


# Shapes for the solids: every preset flat and twisted, and settings that
# make many or folded faces.
def solid_cases():
    for preset in range(7):
        for twisted in (0, 1):
            yield f'preset-{preset}-{"twisted" if twisted else "flat"}', \
                {'PanelType': preset, 'PanelTwisted': twisted}
    yield 'heavy', {'PanelType': 6, 'PanelDimension': 3, 'PanelCount': 5, 'PanelHeight': 1,
                    'PanelTwisted': 1}
    yield 'one large unit', {'PanelType': 0, 'PanelDimension': 3, 'PanelCount': 21,
                             'PanelHeight': 1, 'PanelTwisted': 1}
    yield 'many quads', {'PanelType': 0, 'PanelCount': 64, 'PanelHeight': 1, 'PanelTwisted': 1}
    yield 'folded quads', {'PanelType': 2, 'PanelCount': 2, 'PanelHeight': 1, 'PanelTwisted': 1}


def admesh_report(stl):
    # admesh echoes the STL's 80-byte header, which need not end or be text.
    out = run(['admesh', stl], errors='replace').stdout
    figures = {}
    for label in ('Number of facets', 'Total disconnected facets', 'Degenerate facets',
                  'Edges fixed', 'Facets removed', 'Facets added', 'Facets reversed',
                  'Backwards edges', 'Normals fixed', 'Volume', 'Number of parts'):
        match = re.search(re.escape(label) + r'\s*:\s*(-?[0-9.]+)', out)
        if not match:
            raise SystemExit(f'admesh printed no "{label}":\n{out}')
        figures[label] = float(match.group(1))
    return figures


def check_stl(name, stl):
    figures = admesh_report(stl)
    for label in ('Total disconnected facets', 'Degenerate facets', 'Edges fixed',
                  'Facets removed', 'Facets added', 'Facets reversed', 'Backwards edges',
                  'Normals fixed'):
        if figures[label] != 0:
            fail(f'{name}: admesh: {label}: {figures[label]:g}')
    if not figures['Number of facets'] > 0 or not figures['Volume'] > 0:
        fail(f'{name}: admesh: {figures["Number of facets"]:g} facets, '
             f'volume {figures["Volume"]:g}')
    return figures


def mesh_figures(points, triangles):
    """Whether every edge of the triangles is met once each way, and their
    signed volume."""
    edges = {}
    volume = 0.0
    for a, b, c in triangles:
        for edge in ((a, b), (b, c), (c, a)):
            edges[edge] = edges.get(edge, 0) + 1
        p, q, r = points[a], points[b], points[c]
        volume += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
                   p[2] * (q[0] * r[1] - q[1] * r[0])) / 6.0
    closed = all(n == 1 and edges.get((b, a)) == 1 for (a, b), n in edges.items())
    return closed, volume


def check_3mf(name, path, units, print_size, thickness):
    """The package sound; one object, its parts (PrusaSlicer's model
    configuration) the units in unit order, each closed, of positive volume
    and of its own colour, on extruders 1, 2, ...; one build item putting the
    footprint's centre at (100, 100), the shape standing on z = 0."""
    with zipfile.ZipFile(path) as package:
        if package.testzip() is not None:
            fail(f'{name}: a damaged entry in the 3MF')
        names = package.namelist()
        if names != ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model',
                     'Metadata/Slic3r_PE_model.config']:
            fail(f'{name}: 3MF entries {names}')
            return
        types = ET.fromstring(package.read('[Content_Types].xml'))
        rels = ET.fromstring(package.read('_rels/.rels'))
        model = ET.fromstring(package.read('3D/3dmodel.model'))
        config = ET.fromstring(package.read('Metadata/Slic3r_PE_model.config'))
    if not any(d.get('Extension') == 'model' for d in types):
        fail(f'{name}: no content type for the model')
    if [r.get('Target') for r in rels] != ['/3D/3dmodel.model']:
        fail(f'{name}: the package does not point at its model')
    if model.tag != CORE + 'model' or model.get('unit') != 'millimeter':
        fail(f'{name}: model {model.tag}, unit {model.get("unit")}')
    resources = model.find(CORE + 'resources')
    materials = {m.get('id'): [b.get('displaycolor') for b in m.findall(CORE + 'base')]
                 for m in resources.findall(CORE + 'basematerials')}
    objects = resources.findall(CORE + 'object')
    items = model.find(CORE + 'build').findall(CORE + 'item')
    if len(objects) != 1 or len(items) != 1 or items[0].get('objectid') != objects[0].get('id'):
        fail(f'{name}: {len(objects)} objects, {len(items)} build items')
        return
    if items[0].get('transform') != '1 0 0 0 1 0 0 0 1 100 100 0':
        fail(f'{name}: build item transform {items[0].get("transform")}')
    mesh = objects[0].find(CORE + 'mesh')
    points = [tuple(float(v.get(a)) for a in 'xyz') for v in mesh.iter(CORE + 'vertex')]
    triangles = [t for t in mesh.iter(CORE + 'triangle')]
    volumes = config.findall('object/volume')
    if [o.get('id') for o in config.findall('object')] != [objects[0].get('id')] or \
            len(volumes) != units:
        fail(f'{name}: {units} units, model configuration parts {len(volumes)}')
        return
    colours = []
    for k, volume in enumerate(volumes):
        first, last = int(volume.get('firstid')), int(volume.get('lastid'))
        meta = {m.get('key'): m.get('value') for m in volume.findall('metadata')}
        part = triangles[first:last + 1]
        if k == 0 and first != 0 or k == units - 1 and last != len(triangles) - 1 or \
                k > 0 and first != int(volumes[k - 1].get('lastid')) + 1:
            fail(f'{name}: part {k} covers triangles {first} to {last} of {len(triangles)}')
        if meta.get('extruder') != str(k + 1) or meta.get('volume_type') != 'ModelPart':
            fail(f'{name}: part {k}: {meta}')
        indexes = {(t.get('pid'), t.get('p1')) for t in part}
        if len(indexes) != 1:
            fail(f'{name}: part {k} has colours {indexes}')
            continue
        pid, p1 = indexes.pop()
        base = materials.get(pid, [])
        if not 0 <= int(p1) < len(base) or not re.fullmatch(r'#[0-9A-F]{6}(FF)?', base[int(p1)]):
            fail(f'{name}: part {k} has no colour')
            continue
        colours.append(base[int(p1)])
        closed, size = mesh_figures(points, [tuple(int(t.get(v)) for v in ('v1', 'v2', 'v3'))
                                             for t in part])
        if not closed or not size > 0:
            fail(f'{name}: part {k}: closed {closed}, volume {size:g}')
    if len(set(colours)) != len(colours):
        fail(f'{name}: units share a colour: {colours}')
    low = [min(p[k] for p in points) for k in range(3)]
    high = [max(p[k] for p in points) for k in range(3)]
    # The faces' largest side is the print size; the thickness adds to it.
    side = max(h - l for h, l in zip(high, low))
    if not (print_size <= side <= print_size + 2 * thickness) or low[2] != 0 or \
            any(abs(low[k] + high[k]) > 2e-4 for k in (0, 1)):
        fail(f'{name}: the shape spans {low} to {high}, not {print_size} mm standing on z = 0 '
             'centred on x = y = 0')


def solids(host, work):
    for name, setup in solid_cases():
        stem = os.path.join(work, name.replace(' ', '-'))
        settings = settings_file(work, name.replace(' ', '-'), setup)
        units = units_placed(host, settings)
        for thickness, print_size in ((1.2, 80), (0.4, 150)):
            size = ['--print-size', str(print_size)] if print_size != 80 else []
            run([host, settings, '--quiet', '--stl', stem + '.stl', '--3mf', stem + '.3mf',
                 '--thickness', str(thickness)] + size)
            figures = check_stl(name, stem + '.stl')
            check_3mf(name, stem + '.3mf', units, print_size, thickness)
            print(f'{name}, {thickness} mm thick, {print_size} mm: {units} units, '
                  f'{figures["Number of parts"]:g} solids, volume {figures["Volume"]:g} mm3')


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    host, work, what = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    if what == 'slice' and len(sys.argv) == 6:
        slice_3mf(host, work, int(sys.argv[4]), int(sys.argv[5]))
    elif what == 'solids':
        solids(host, work)
    else:
        raise SystemExit(__doc__)
    slicers.finish()


if __name__ == '__main__':
    main()
