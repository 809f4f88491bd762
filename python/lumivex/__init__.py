# SPDX-License-Identifier: MIT
"""Lumivex shapes from Python.

Runs the Lumivex plug-in the way lumivex-host does (the plug-in and
lumivex_mesh, its record handling, ship inside this package) and gives the
shape as a mesh: points as a numpy array, faces as the Blender add-on builds
them, the units, lumivex-host's notes and the mistakes in the settings; and
every file lumivex-host writes, as bytes.

    import lumivex
    shape = lumivex.run("[Setup]\\nPanelType=4\\nPanelCount=12\\n")
    shape.vertices.shape        # (n, 3), float64, z up
    shape.faces[0]              # (0, 1, 2, 3): corner indexes into vertices
    open("shape.3mf", "wb").write(shape.export("3mf", thickness=1.2, print_size=80))
"""

from __future__ import annotations

from typing import Dict, List, Optional, Tuple, Union

from . import library
from .library import LumivexError

__version__ = "0.0.0"  # the project's version: the wheel's build writes it

__all__ = ["LumivexError", "Shape", "formats", "presets", "run", "run_file", "settings_table"]

# lumivex-host's print and picture options: name -> (its option, the type it takes).
PRINT_OPTIONS = {"thickness": ("--thickness", float), "print_size": ("--print-size", float),
                 "filaments": ("--filaments", int), "base": ("--base", float),
                 "size": ("--size", int), "true_scale": ("--true-scale", bool)}


def settings_bytes(settings: Union[str, bytes, bytearray, memoryview]) -> bytes:
    """Bytes the plug-in reads back to settings: bytes as they are; text as
    ASCII, or, when it is not ASCII, as UTF-8 with a byte-order mark (without
    one the plug-in reads single-byte text, code page 1252)."""
    if isinstance(settings, str):
        try:
            return settings.encode("ascii")
        except UnicodeEncodeError:
            return b"\xef\xbb\xbf" + settings.encode("utf-8")
    return bytes(settings)


class Shape:
    """One run of the plug-in, owned by Python.

    vertices    numpy float64 array, n x 3: the points, z up, in the plug-in's units
    faces       one tuple of corner indexes into vertices per face, in lumivex-host's
                corner order (the faces the Blender add-on builds and lumivex-host's OBJ has)
    face_units  the unit each face belongs to (-1: none)
    units       the units placed, in order
    notes       lumivex-host's notes: units and faces that are missing
    mistakes    what is wrong with the settings, then each mistake in them, in
                lumivex-host's words (empty when there are none)
    values      the value of each key the run used: {"PanelType": 4, ...}
    settings    the settings bytes the plug-in read
    unit_colours  lumivex-host's colour of each unit, (red, green, blue) from 0 to 1
                (-1: the colour of faces no unit took)
    """

    def __init__(self, shape: "library.Shape"):
        import numpy

        self._shape = shape
        self.vertices = numpy.frombuffer(shape.points, dtype=numpy.float64).reshape(-1, 3).copy()
        corners = shape.corners
        self.faces: List[Tuple[int, ...]] = [
            tuple(c for c in corners[i:i + 4] if c >= 0) for i in range(0, len(corners), 4)]
        self.face_units: List[int] = list(shape.face_units)
        self.units: List[int] = list(shape.units)
        self.notes: List[str] = list(shape.notes)
        self.mistakes: List[str] = list(shape.warnings)
        self.values: Dict[str, int] = dict(shape.values)
        self.settings: bytes = shape.settings
        self.unit_colours: Dict[int, Tuple[float, float, float]] = dict(shape.colours)

    def __repr__(self) -> str:
        return (f"<lumivex.Shape: {len(self.vertices)} points, {len(self.faces)} faces, "
                f"{len(self.units)} units>")

    def export(self, format: str, file_name: Optional[str] = None,
               **print_options: Union[float, int, bool]) -> bytes:
        """The bytes lumivex-host writes for these settings in a format of
        its formats table (formats() names them: "obj", "mtl", "ply", "stl",
        "3mf", "glb", "json", ...). print_options are lumivex-host's:
        thickness and print_size (mm), filaments, base (mm), and for the
        picture size (pixels) and true_scale; left out, lumivex-host's
        defaults (an STL holds printable solids only with a thickness, as
        lumivex-host's does). file_name is the file's name as lumivex-host
        would be given it (an OBJ names its material file after it; None:
        "shape" and the format's ending). LumivexError for a format or
        option lumivex-host does not know, a value out of its range, or a
        mesh's file of a shape with nothing to export."""
        unknown = sorted(set(print_options) - set(PRINT_OPTIONS))
        if unknown:
            raise LumivexError(f"no print option {unknown[0]!r}: the print options are "
                               f"{', '.join(PRINT_OPTIONS)}")
        values = {name: kind(print_options[name]) for name, (_, kind) in PRINT_OPTIONS.items()
                  if name in print_options}
        return library.export(self.settings, format, file_name, values.get("thickness"),
                              values.get("print_size"), values.get("filaments"),
                              values.get("base"), values.get("size"), values.get("true_scale"))


def run(settings_text: Union[str, bytes] = "", name: Optional[str] = None) -> Shape:
    """The shape of the plug-in's run on a settings file's text (str, or the
    file's bytes as they are); name: how the mistakes name the settings
    (None: as lumivex-host names none). LumivexError when the plug-in cannot run."""
    return Shape(library.run_text(settings_bytes(settings_text), name))


def run_file(path: Optional[str]) -> Shape:
    """The shape of the plug-in's run on the settings file at path, read as
    lumivex-host reads it (None: a run without a settings file)."""
    return Shape(library.run_file(path))


def formats() -> List[str]:
    """The names of lumivex-host's output formats, in its --help's order."""
    return [f["name"] for f in library.formats()]


def settings_table() -> List[dict]:
    """The settings keys in the order the plug-in reads them, each a dict:
    key, kind ("preset", "bounded", "switch"), default, min, max,
    useful_max, title and meaning."""
    return library.settings_table()


def presets() -> List[dict]:
    """The layout presets, PanelType 0, 1, ... in order, each a dict: units,
    radius, centres (one (x, y, z) per unit) and where (in words)."""
    return library.presets()
