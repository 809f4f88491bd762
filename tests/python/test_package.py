"""The lumivex Python package as a user has it: installed from its wheel into
a fresh virtual environment (scripts/python-test.sh), held against
lumivex-host: the faces of its OBJ exactly, its words, and its 3MF file byte
for byte.

    python tests/python/test_package.py LUMIVEX_HOST

Every failed check is printed; the exit status is 1 when any failed.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blender"))
from host_files import read_obj  # noqa: E402

import numpy  # noqa: E402

import lumivex  # noqa: E402

HOST = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}")
    return condition


def host_run(work, settings, *options):
    """lumivex-host on the settings bytes: (its OBJ's faces by group or {},
    notes, warnings, exit status)."""
    path = os.path.join(work, "settings.ini")
    with open(path, "wb") as f:
        f.write(settings)
    obj = os.path.join(work, "host.obj")
    if os.path.exists(obj):
        os.remove(obj)
    run = subprocess.run([HOST, path, "--obj", obj, *options], capture_output=True, text=True)
    notes = [line.split(":", 1)[1].strip() for line in run.stdout.splitlines()
             if line.startswith("note:")]
    warnings = [line.removeprefix("lumivex-host: warning: ").removeprefix(f"{path}: ")
                for line in run.stderr.splitlines()]
    faces = read_obj(obj) if run.returncode == 0 else {}
    return {g: f for g, f in faces.items() if f}, notes, warnings, run.returncode


def test_installed():
    """The package comes from the environment it was installed into, with
    its libraries, not from the source tree."""
    here = os.path.dirname(lumivex.__file__)
    check(here.startswith(sys.prefix), f"lumivex imported from {here}, not from {sys.prefix}")
    check(sorted(f for f in os.listdir(here) if f.endswith(".so")) ==
          ["lumivex.so", "lumivex_mesh.so"], f"the installed package holds {os.listdir(here)}")
    check(lumivex.__version__ != "0.0.0", f"version {lumivex.__version__}")


def test_against_host(work):
    cases = [
        b"",
        b"[Setup]\nPanelType=4\nPanelCount=12\n",
        b"[Setup]\nPanelType=6\nPanelDimension=3\nPanelCount=5\nPanelHeight=1\nPanelTwisted=1\n",
        b"[Setup]\nPanelType=2\nPanelHeight=3\nPanelTwisted=7\n",
        b"[Setup]\nPanelTyp=4\nPanelDimension=5\nPanelCount=abc\n",  # mistakes, the defaults
        b"[Setup]\nPanelCount=100\n",  # no unit fits
        b"[Setup]\nPanelType=9\n",     # no such preset
    ]
    for settings in cases:
        label = repr(settings)
        shape = lumivex.run(settings, os.path.join(work, "settings.ini"))
        want, notes, warnings, status = host_run(work, settings)
        v = shape.vertices
        check(isinstance(v, numpy.ndarray) and v.dtype == numpy.float64 and v.ndim == 2
              and v.shape[1] == 3 and v.flags.c_contiguous, f"{label}: vertices {v.dtype} {v.shape}")
        check(len(shape.faces) == len(shape.face_units), f"{label}: faces and their units")
        used = sorted({c for face in shape.faces for c in face})
        check(used == list(range(len(v))), f"{label}: loose or missing points")
        got = {}
        for face, unit in zip(shape.faces, shape.face_units):
            got.setdefault("no-unit" if unit < 0 else f"unit-{unit}", []).append(
                [tuple(float(x) for x in v[c]) for c in face])
        # The OBJ's 17 digits give each double back exactly.
        check(got == want, f"{label}: the faces differ from lumivex-host's OBJ "
              f"({sum(map(len, got.values()))} and {sum(map(len, want.values()))} faces)")
        check(shape.notes == notes, f"{label}: notes {shape.notes}, lumivex-host {notes}")
        if status == 0:
            check(shape.mistakes == warnings,
                  f"{label}: mistakes {shape.mistakes}, lumivex-host {warnings}")
        check(sorted(shape.units) == sorted(int(g.split("-")[1]) for g in want
                                            if g.startswith("unit-")) or not want,
              f"{label}: units {shape.units}")
    # Text that is not ASCII is read as the UTF-8 it is.
    text = "; réglages d'été\n[Setup]\nPanelType=3\nPanelCount=6\n"
    shape = lumivex.run(text)
    check(shape.values["PanelType"] == 3 and shape.values["PanelCount"] == 6,
          f"text with accents: values {shape.values}")
    want, _, _, _ = host_run(work, b"\xef\xbb\xbf" + text.encode("utf-8"))
    check(sum(map(len, want.values())) == len(shape.faces), "text with accents: the faces")


def host_files(work, settings, options):
    """lumivex-host's file of each format it writes for the settings bytes with
    its options: {format name: bytes} (nothing when it exports nothing)."""
    path = os.path.join(work, "settings.ini")
    with open(path, "wb") as f:
        f.write(settings)
    out = os.path.join(work, "host")
    os.makedirs(out, exist_ok=True)
    files = {}
    for f in lumivex.library.formats():
        if not f["option"] or not f["mesh"]:
            continue
        target = os.path.join(out, "shape" + f["extension"])
        run = subprocess.run([HOST, path, f["option"], target, "--quiet", *options],
                             capture_output=True)
        # 5: nothing to export; 2: lumivex-host takes these options with other formats only
        if run.returncode in (2, 5) and not os.listdir(out):
            continue
        run.check_returncode()
        for written in sorted(os.listdir(out)):
            name = next(g["name"] for g in lumivex.library.formats()
                        if g["extension"] == os.path.splitext(written)[1])
            with open(os.path.join(out, written), "rb") as data:
                files[name] = data.read()
            os.remove(os.path.join(out, written))
    return files


def test_export(work):
    """Every file of a format made of the mesh is lumivex-host's, byte for
    byte, with its print options; a format or an option it does not take is
    refused in its words."""
    formats = {f["name"]: f for f in lumivex.library.formats()}
    check({"obj", "mtl", "ply", "stl", "3mf", "glb", "json"} <= set(lumivex.formats()),
          f"the formats {lumivex.formats()}")
    cases = [(b"[Setup]\nPanelType=4\nPanelCount=12\nPanelTwisted=1\n", {}, []),
             (b"[Setup]\nPanelType=4\nPanelCount=12\n", {"thickness": 2.0, "print_size": 50.0},
              ["--thickness", "2", "--print-size", "50"]),
             (b"[Setup]\nPanelType=6\nPanelDimension=3\nPanelCount=5\n",
              {"filaments": 2, "base": 0.6}, ["--filaments", "2", "--base", "0.6"])]
    for settings, options, host_options in cases:
        shape = lumivex.run(settings)
        want = host_files(work, settings, host_options)
        every = {"obj", "mtl", "ply", "stl", "3mf", "glb", "json"} if not options else {"3mf"}
        check(every <= set(want), f"{settings!r}: lumivex-host wrote {sorted(want)}")
        for name, data in want.items():
            got = shape.export(name, file_name="shape" + formats[name]["extension"], **options)
            check(got == data, f"{settings!r} as {name} with {options}: {len(got)} bytes, "
                  f"lumivex-host {len(data)}")
    shape = lumivex.run(cases[0][0])
    obj = shape.export("obj", file_name="my shape.obj")
    check(b"mtllib my shape.mtl" in obj, "an OBJ does not name its material file after itself")
    refused = [(("3mf",), {"thickness": 0.01}, "--thickness: 0.01 mm is not from 0.3 to 100 mm"),
               (("3mf",), {"colour": 1}, "no print option 'colour'"),
               (("dxf",), {}, "no such format: dxf")]
    for args, options, words in refused:
        try:
            shape.export(*args, **options)
            check(False, f"export{args} {options} gave no error")
        except lumivex.LumivexError as error:
            check(words in str(error), f"export{args} {options}: {error}")
    empty = lumivex.run(b"[Setup]\nPanelCount=0\n")
    try:
        empty.export("3mf")
        check(False, "a shape with no face exported a 3MF")
    except lumivex.LumivexError as error:
        check("nothing to export" in str(error), f"an empty shape's export: {error}")


def main():
    with tempfile.TemporaryDirectory(prefix="lumivex-python-") as work:
        for test in (test_installed, lambda: test_against_host(work), lambda: test_export(work)):
            try:
                test()
            except Exception:
                import traceback
                failures.append(traceback.format_exc())
                print(f"FAIL: {failures[-1]}")
    if failures:
        print(f"{len(failures)} checks failed")
        sys.exit(1)
    print("all checks passed")


main()
