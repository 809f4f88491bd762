"""What the slicer checks share: lumivex-host's files for a preset, the
slicers run (PrusaSlicer 2.5 here, 2.9 in Debian trixie's chroot,
CuraEngine), and G-code read as a printer would take it.

Imported by the check_*.py scripts of this folder; not a program.
"""
import math
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TRIXIE_TOOLS = os.path.join(ROOT, 'scripts', 'trixie-tools.sh')

# PrusaSlicer's default printer: a 200 x 200 mm bed from the origin.
BED = (0.0, 0.0, 200.0, 200.0)

FAILURES = []


def fail(message):
    FAILURES.append(message)
    print('FAIL: ' + message, flush=True)


def finish():
    if FAILURES:
        raise SystemExit(f'{len(FAILURES)} failed')


def run(args, env=None, errors='strict', check=True):
    result = subprocess.run(args, capture_output=True, text=True, env=env, errors=errors)
    if check and result.returncode != 0:
        raise SystemExit(f'{" ".join(args)} exited {result.returncode}:\n'
                         f'{result.stdout[-4000:]}{result.stderr[-4000:]}')
    return result


def settings_file(work, name, setup):
    path = os.path.join(work, name + '.ini')
    with open(path, 'w', encoding='ascii') as f:
        f.write('[Setup]\n' + ''.join(f'{k}={v}\n' for k, v in setup.items()))
    return path


def shape_name(preset, twisted):
    return f'preset-{preset}-{"twisted" if twisted else "flat"}'


def preset_file(host, work, preset, twisted, output='--3mf', extra=()):
    """lumivex-host's file (--3mf, --stl ...) for a preset, flat or twisted,
    with extra options; its name (the options in it) and its path."""
    name = shape_name(preset, twisted) + ''.join(extra).replace('--', '-').replace(' ', '')
    settings = settings_file(work, name, {'PanelType': preset, 'PanelTwisted': int(twisted)})
    path = os.path.join(work, name + ('.3mf' if output == '--3mf' else '.stl'))
    run([host, settings, output, path, '--quiet'] + list(extra))
    return name, path


def units_placed(host, settings):
    """The number of units lumivex-host's summary says were placed."""
    for line in run([host, settings]).stdout.splitlines():
        if line.startswith('units placed:'):
            return int(line.split(':', 1)[1].split()[0])
    raise SystemExit('no "units placed" line in the summary')


# PrusaSlicer's versions: 2.5 is Debian bookworm's package on this machine,
# 2.9 Debian trixie's, run in the chroot scripts/trixie-tools.sh makes.
PRUSA_VERSIONS = ('2.5', '2.9')


def trixie_ready():
    """Whether trixie's chroot is there (scripts/trixie-tools.sh makes it)."""
    chroot = os.environ.get('LUMIVEX_TRIXIE', '/var/cache/lumivex/trixie')
    return os.path.isfile(os.path.join(chroot, '.lumivex-tools'))


def prusa_command(version):
    if version == '2.5':
        return ['prusa-slicer']
    if version == '2.9':
        return ['bash', TRIXIE_TOOLS, 'run', 'prusa-slicer']
    raise SystemExit(f'no PrusaSlicer {version} here')


def prusa(version, args, check=True):
    return run(prusa_command(version) + list(args) + ['--loglevel', '1'], check=check,
               errors='replace')


def slice_prusa(version, model, gcode, options=()):
    """PrusaSlicer's G-code of a model with options; the run's result (its
    exit code and log). A G-code left from an earlier run is removed first."""
    if os.path.exists(gcode):
        os.remove(gcode)
    return prusa(version, ['--export-gcode', model, '--output', gcode] + list(options),
                 check=False)


# The documented recipe for slicing lumivex-host's 3MF with one extruder per
# unit, in PrusaSlicer 2.5 and 2.9 alike: as many extruders as units, no
# wipe tower (with one, both go wild now and then: moves to X/Y of inf or
# -1.6e9 mm and an estimated time of -2147483648 s), supports (when asked
# for) on build plate only, printed with whichever extruder is in use.
def multi_extruder_options(extruders):
    if extruders <= 1:
        return []
    return ['--nozzle-diameter', ','.join(['0.4'] * extruders)]


def support_options():
    return ['--support-material', '--support-material-auto', '--support-material-buildplate-only',
            '--support-material-extruder', '0', '--support-material-interface-extruder', '0']


def in_parallel(function, cases, jobs=None):
    """function(case) for every case, jobs at a time (LUMIVEX_SLICE_JOBS, or
    half the processors), in the cases' order."""
    jobs = jobs or int(os.environ.get('LUMIVEX_SLICE_JOBS', max(1, (os.cpu_count() or 2) // 2)))
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(function, cases))


# G-code as a printer takes it.

_DURATION = re.compile(r'^(-?\d+d)?\s*(-?\d+h)?\s*(-?\d+m)?\s*(-?\d+s)?$')


def duration(text):
    """PrusaSlicer's "1d 2h 3m 4s" in seconds; None when it is no such text."""
    text = text.strip()
    match = _DURATION.match(text)
    if not text or not match:
        return None
    scale = {'d': 86400, 'h': 3600, 'm': 60, 's': 1}
    return sum(int(part[:-1]) * scale[part[-1]] for part in match.groups() if part)


def _positive(text):
    try:
        return float(text) > 0
    except ValueError:
        return False


class GCode:
    """The moves of a G-code file followed as a printer follows them: G0/G1
    with X and Y in absolute (G90) or relative (G91) positioning.

    outside: the moves that leave the bed (each as its line number, line);
    tools: the tools changed to; filament: PrusaSlicer's "filament used
    [mm]" per extruder; time: its estimated printing time in seconds (None
    where the G-code gives none or no finite one); tower: the box of the wipe
    tower's extrusions (";TYPE:Wipe tower") or None; low, high: the box of every
    move."""

    def __init__(self, path, bed=BED):
        self.outside = []
        self.tools = set()
        self.filament = []
        self.time = None
        self.time_text = None
        self.tower = None
        self.low = [math.inf, math.inf]
        self.high = [-math.inf, -math.inf]
        position = [0.0, 0.0]
        relative = False
        kind = None
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                code = line.split(';', 1)[0].split()
                if line.startswith(';TYPE:'):
                    kind = line[6:].strip()
                elif line.startswith('; estimated printing time (normal mode) ='):
                    self.time_text = line.split('=', 1)[1].strip()
                    self.time = duration(self.time_text)
                elif line.startswith('; filament used [mm] ='):
                    self.filament = [float(v) for v in line.split('=', 1)[1].split(',')]
                if not code:
                    continue
                word = code[0]
                if word == 'G90':
                    relative = False
                elif word == 'G91':
                    relative = True
                elif re.fullmatch(r'T\d+', word):
                    self.tools.add(int(word[1:]))
                elif word in ('G0', 'G1'):
                    moved = False
                    extrudes = any(arg[0] == 'E' and _positive(arg[1:]) for arg in code[1:])
                    for arg in code[1:]:
                        axis = 'XY'.find(arg[0])
                        if axis < 0:
                            continue
                        try:
                            value = float(arg[1:])
                        except ValueError:
                            value = math.nan
                        position[axis] = position[axis] + value if relative else value
                        moved = True
                    if not moved:
                        continue
                    x, y = position
                    if not (bed[0] <= x <= bed[2] and bed[1] <= y <= bed[3]):
                        self.outside.append((number, line.strip()))
                        continue
                    for k in (0, 1):
                        self.low[k] = min(self.low[k], position[k])
                        self.high[k] = max(self.high[k], position[k])
                    if kind == 'Wipe tower' and extrudes:
                        if self.tower is None:
                            self.tower = [x, y, x, y]
                        self.tower = [min(self.tower[0], x), min(self.tower[1], y),
                                      max(self.tower[2], x), max(self.tower[3], y)]
        # A time is finite when it is given, positive and less than a week.
        if self.time is not None and not 0 < self.time < 7 * 86400:
            self.time = None

    def faults(self, tools=None):
        """What makes this G-code unfit to send to a printer, in words:
        moves off the bed, no finite estimated time, and with tools (the
        number of extruders) a tool never changed to or a filament unused."""
        found = []
        if self.outside:
            first = '; '.join(f'line {n}: {text}' for n, text in self.outside[:3])
            found.append(f'{len(self.outside)} moves off the bed ({first})')
        if self.time is None:
            found.append(f'estimated time {self.time_text!r}')
        if tools is not None and tools > 1:
            if self.tools != set(range(tools)):
                found.append(f'tools {sorted(self.tools)} of {tools}')
            if len(self.filament) != tools or not all(v > 0 for v in self.filament):
                found.append(f'filament used {self.filament}')
        elif tools == 1 and (self.tools - {0} or len(self.filament) != 1 or
                             not self.filament[0] > 0):
            found.append(f'one extruder: tools {sorted(self.tools)}, filament {self.filament}')
        return found


