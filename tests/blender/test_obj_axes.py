"""lumivex-host's OBJ and GLB stand the same way up in Blender.

  blender --background --factory-startup --python-exit-code 1 \
      --python tests/blender/test_obj_axes.py -- HOST WORK

For a few shapes, Blender's OBJ importer with its defaults and its glTF
importer give the same bounding box, and that box is the one lumivex-host's
summary gives for the shape: Blender's z is the shape's z, its up.
"""
import os
import re
import subprocess
import sys

import bpy
import numpy

numpy.bool = bool  # Debian 12's glTF importer calls numpy.bool, gone from its numpy 1.24

SHAPES = {
    'preset-6-twisted': {'PanelType': 6, 'PanelTwisted': 1},
    'preset-4-flat': {'PanelType': 4, 'PanelDimension': 2, 'PanelCount': 4},
    'three-axis-sets': {'PanelType': 6, 'PanelDimension': 3, 'PanelCount': 5, 'PanelTwisted': 1},
}
NUMBER = r'(-?[0-9.]+(?:e[-+]?[0-9]+)?)'


def summary_box(out):
    """The bounding box line of lumivex-host's summary, as (low, high)."""
    match = re.search(r'^bounding box:\s*\(' + ', '.join([NUMBER] * 3) + r'\) to \(' +
                      ', '.join([NUMBER] * 3) + r'\)', out, re.M)
    if not match:
        raise SystemExit(f'no bounding box in the summary:\n{out}')
    values = [float(v) for v in match.groups()]
    return values[:3], values[3:]


def imported_box(importer, path):
    """The world bounding box of every mesh Blender imports from path."""
    bpy.ops.wm.read_factory_settings(use_empty=True)
    importer(filepath=path)
    low = [float('inf')] * 3
    high = [float('-inf')] * 3
    meshes = [o for o in bpy.context.scene.objects if o.type == 'MESH']
    if not meshes:
        raise SystemExit(f'{path}: Blender imported no mesh')
    for obj in meshes:
        for v in obj.data.vertices:
            p = obj.matrix_world @ v.co
            low = [min(l, c) for l, c in zip(low, p)]
            high = [max(h, c) for h, c in zip(high, p)]
    return low, high


def obj_importer():
    # Blender's OBJ importer of the File menu, as a person uses it.
    return bpy.ops.wm.obj_import if hasattr(bpy.ops.wm, 'obj_import') else bpy.ops.import_scene.obj


def main():
    args = sys.argv[sys.argv.index('--') + 1:]
    host, work = args[0], args[1]
    os.makedirs(work, exist_ok=True)
    failures = []
    for name, setup in SHAPES.items():
        ini = os.path.join(work, name + '.ini')
        with open(ini, 'w', encoding='ascii') as f:
            f.write('[Setup]\n' + ''.join(f'{k}={v}\n' for k, v in setup.items()))
        obj = os.path.join(work, name + '.obj')
        glb = os.path.join(work, name + '.glb')
        run = subprocess.run([host, ini, '--obj', obj, '--glb', glb], capture_output=True,
                             text=True, check=True)
        expected = summary_box(run.stdout)
        boxes = {'OBJ': imported_box(obj_importer(), obj),
                 'glTF': imported_box(bpy.ops.import_scene.gltf, glb)}
        for fmt, (low, high) in boxes.items():
            for axis in range(3):
                for got, want in ((low[axis], expected[0][axis]), (high[axis], expected[1][axis])):
                    if abs(got - want) > 1e-4:
                        failures.append(f'{name}: {fmt} box {low} to {high}, the shape\'s '
                                        f'{expected[0]} to {expected[1]}')
                        break
                else:
                    continue
                break
        print(f'{name}: OBJ {boxes["OBJ"]}, glTF {boxes["glTF"]}, shape {expected}')
    if failures:
        raise SystemExit('\n'.join(failures))
    print('OBJ and glTF stand the same way up')


main()
