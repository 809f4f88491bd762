#!/usr/bin/env python3
"""PrusaSlicer's G-code of lumivex-host's 3MF, judged as a printer would
take it.

  check_gcode_judge.py HOST WORK table VERSION PRESET TWISTED
      The preset (flat or twisted) with and without a footing (--base 0.6),
      supports none and on build plate only, one extruder and one per unit
      (the documented recipe, slicers.py), in PrusaSlicer VERSION (2.5 or
      2.9), each case sliced twice side by side (a footing with supports on
      build plate once: it slices as without supports): every G0/G1 move on
      the 200 x 200 mm bed, a finite estimated time, the same estimated time
      on every run of a case, every tool used and every filament extruded.
  check_gcode_judge.py HOST WORK control VERSION WHAT
      A control for the recipe's one missing piece, the wipe tower, sliced
      several times with a tower placed on the bed (by the 3MF's project
      configuration): WHAT is four-boxes (four plain boxes, one object of
      four parts on four extruders) or shape (preset 4 twisted with --base
      0.6, one extruder per unit). PrusaSlicer 2.9.2 went wild on both now
      and then: a control passes when a run goes wild, and exits with 77
      (CTest's "skipped") when none does, to say that this PrusaSlicer may
      have mended its wipe tower.

LUMIVEX_SLICE_JOBS sets how many slices run at once (half the processors).
"""
import os
import sys
import zipfile

import slicers
from slicers import fail

# Runs per case: two show a fault that comes and goes (a wild run, or times
# that differ). A footing leaves supports on build plate only nothing to
# stand on: that case slices as the one without supports, so once is enough.
RUNS = 2
CONTROL_RUNS = 6
# Estimated times of one case may differ by rounding (a second or two in
# PrusaSlicer 2.5 in hours); more than this is another G-code. PrusaSlicer
# 2.9 with several extruders now and then writes another sound G-code for
# the same command even without a wipe tower (once in eight runs: 4535 s and
# 4555 s for preset 3 flat): told, and a failure beyond 1 %.
TIME_TOLERANCE = {'2.5': 0.001, '2.9': 0.01}
TIME_NOTICED = 0.001
UNITS = {0: 1, 1: 2, 2: 2, 3: 3, 4: 3, 5: 4, 6: 4}


def judge(version, name, runs, tools):
    """Each run's G-code sound; every run of the case the same time."""
    times = []
    for path, result in runs:
        if result.returncode != 0 or not os.path.exists(path):
            fail(f'{name}: PrusaSlicer {version} exited {result.returncode}:\n'
                 f'{result.stdout[-1500:]}{result.stderr[-1500:]}')
            continue
        gcode = slicers.GCode(path)
        faults = gcode.faults(tools)
        if faults:
            fail(f'{name}, {os.path.basename(path)}: ' + '; '.join(faults))
        else:
            os.remove(path)  # a faulty file stays to be looked at
        times.append(gcode.time)
    if len(times) == len(runs) and None not in times:
        spread = max(times) - min(times)
        if spread > TIME_TOLERANCE[version] * max(times):
            fail(f'{name}: estimated times {times} s differ from run to run')
        elif spread > TIME_NOTICED * max(times):
            print(f'{name}: runs sound, but estimated times {times} s differ (PrusaSlicer '
                  f'{version} now and then writes another G-code for one command)')
        else:
            print(f'{name}: {len(times)} runs sound, {times[0]} s')


def table(host, work, version, preset, twisted):
    units = UNITS[preset]
    cases = []
    for base in (False, True):
        name, model = slicers.preset_file(host, work, preset, twisted,
                                          extra=('--base', '0.6') if base else ())
        for supports in (False, True):
            for tools in sorted({1, units}):
                options = slicers.multi_extruder_options(tools)
                if supports:
                    options += slicers.support_options()
                label = (f'{name}, PrusaSlicer {version}, supports '
                         f'{"on build plate" if supports else "none"}, '
                         f'{tools} extruder{"s" if tools > 1 else ""}')
                runs = 1 if base and supports else RUNS
                cases.append((label, model, options, tools, runs))
    slices = []
    for k, (label, model, options, tools, runs) in enumerate(cases):
        for r in range(runs):
            slices.append((k, os.path.join(work, f'{version}-case{k}-run{r}.gcode'), model,
                           options))
    results = slicers.in_parallel(
        lambda s: slicers.slice_prusa(version, s[2], s[1], s[3]), slices)
    for k, (label, _, _, tools, _) in enumerate(cases):
        judge(version, label,
              [(s[1], r) for s, r in zip(slices, results) if s[0] == k], tools)


def box(low, high):
    corners = [(high[0] if k & 1 else low[0], high[1] if k & 2 else low[1],
                high[2] if k & 4 else low[2]) for k in range(8)]
    triangles = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
                 (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]
    return corners, triangles


def four_boxes(path):
    """Four 20 mm boxes at the corners of a 50 mm square around the bed's
    centre, one object of four parts on extruders 1 to 4, and a project
    configuration that puts the wipe tower on the bed."""
    vertices, triangles, volumes = [], [], []
    for k, (x, y) in enumerate(((65, 65), (115, 65), (65, 115), (115, 115))):
        corners, faces = box((x - 10, y - 10, 0), (x + 10, y + 10, 20))
        first = len(triangles)
        triangles += [tuple(len(vertices) + i for i in f) for f in faces]
        vertices += corners
        volumes.append(
            f' <volume firstid="{first}" lastid="{len(triangles) - 1}">\n'
            f'  <metadata type="volume" key="name" value="box-{k}"/>\n'
            '  <metadata type="volume" key="volume_type" value="ModelPart"/>\n'
            f'  <metadata type="volume" key="extruder" value="{k + 1}"/>\n </volume>\n')
    model = ('<?xml version="1.0" encoding="UTF-8"?>\n<model unit="millimeter" '
             'xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">\n'
             '<resources><object id="1" type="model"><mesh><vertices>\n' +
             ''.join(f'<vertex x="{x}" y="{y}" z="{z}"/>\n' for x, y, z in vertices) +
             '</vertices><triangles>\n' +
             ''.join(f'<triangle v1="{a}" v2="{b}" v3="{c}"/>\n' for a, b, c in triangles) +
             '</triangles></mesh></object></resources>\n'
             '<build><item objectid="1"/></build></model>\n')
    with zipfile.ZipFile(path, 'w') as package:
        package.writestr('[Content_Types].xml',
                         '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://'
                         'schemas.openxmlformats.org/package/2006/content-types"><Default '
                         'Extension="rels" ContentType="application/vnd.openxmlformats-package'
                         '.relationships+xml"/><Default Extension="model" ContentType="'
                         'application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>\n')
        package.writestr('_rels/.rels',
                         '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://'
                         'schemas.openxmlformats.org/package/2006/relationships"><Relationship '
                         'Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com'
                         '/3dmanufacturing/2013/01/3dmodel"/></Relationships>\n')
        package.writestr('3D/3dmodel.model', model)
        package.writestr('Metadata/Slic3r_PE_model.config',
                         '<?xml version="1.0" encoding="UTF-8"?>\n<config>\n<object id="1" '
                         'instances_count="1">\n' + ''.join(volumes) + '</object>\n</config>\n')
        package.writestr('Metadata/Slic3r_PE.config', TOWER_ON_THE_BED)


def with_tower_on_the_bed(model, path):
    """A copy of a 3MF with a project configuration that puts the wipe tower
    on the bed, behind a shape of 80 mm centred on it."""
    with zipfile.ZipFile(model) as package, zipfile.ZipFile(path, 'w') as out:
        for name in package.namelist():
            out.writestr(name, package.read(name))
        out.writestr('Metadata/Slic3r_PE.config', TOWER_ON_THE_BED)


TOWER_ON_THE_BED = '; wipe_tower = 1\n; wipe_tower_x = 70\n; wipe_tower_y = 150\n'


def control(host, work, version, what):
    if what == 'four-boxes':
        model = os.path.join(work, 'four-boxes.3mf')
        four_boxes(model)
    elif what == 'shape':
        _, ours = slicers.preset_file(host, work, 4, 1, extra=('--base', '0.6'))
        model = os.path.join(work, 'shape-with-tower.3mf')
        with_tower_on_the_bed(ours, model)
    else:
        raise SystemExit(__doc__)
    tools = 3 if what == 'shape' else 4
    options = slicers.multi_extruder_options(tools) + ['--wipe-tower',
                                                       '--use-relative-e-distances']
    paths = [os.path.join(work, f'{what}-{version}-run{r}.gcode')
             for r in range(CONTROL_RUNS)]
    results = slicers.in_parallel(lambda p: slicers.slice_prusa(version, model, p, options),
                                  paths)
    wild = []
    for path, result in zip(paths, results):
        if result.returncode != 0 or not os.path.exists(path):
            raise SystemExit(f'{what}: PrusaSlicer {version} exited {result.returncode}:\n'
                             f'{result.stdout[-1500:]}{result.stderr[-1500:]}')
        faults = slicers.GCode(path).faults(tools)
        if faults:
            wild.append(f'{os.path.basename(path)}: ' + '; '.join(faults))
        os.remove(path)
    if wild:
        print(f'{what} with a wipe tower, PrusaSlicer {version}: {len(wild)} of '
              f'{CONTROL_RUNS} runs wild, as known:\n  ' + '\n  '.join(wild))
        return
    print(f'{what} with a wipe tower, PrusaSlicer {version}: {CONTROL_RUNS} runs sound. '
          'This PrusaSlicer may have mended its wipe tower: try the tower in the recipe '
          '(tests/tools/slicers.py, docs/printing.md) again.')
    sys.exit(77)


def main():
    args = sys.argv[1:]
    if len(args) == 6 and args[2] == 'table':
        host, work, _, version, preset, twisted = args
    elif len(args) == 5 and args[2] == 'control':
        host, work, _, version, what = args
    else:
        raise SystemExit(__doc__)
    work = os.path.abspath(work)
    os.makedirs(work, exist_ok=True)
    if version == '2.9' and not slicers.trixie_ready():
        raise SystemExit('PrusaSlicer 2.9: trixie\'s chroot is missing; make it first with '
                         '"sudo bash scripts/trixie-tools.sh"')
    if args[2] == 'table':
        table(host, work, version, int(preset), int(twisted))
    else:
        control(host, work, version, what)
    slicers.finish()


if __name__ == '__main__':
    main()
