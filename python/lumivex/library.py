# SPDX-License-Identifier: MIT
"""The library side of the lumivex package: loads the plug-in and
lumivex_mesh (the shape library, whose C interface is
include/lumivex/shape.h) for this system and makes one call of it, which
runs the plug-in as lumivex-host does. Nothing here knows a settings key, an
output format or a settings file's bounds: the keys and their kinds, the
presets and the formats come from lumivex_mesh's tables, and lumivex_mesh
reads a settings file (once, never waiting, within the plug-in's bound) and
hands the plug-in a private copy of it.

Each library is read once into memory, checked against the package's
manifest (libraries.json, itself read within bounds: sizes and SHA-256),
and loaded from those very bytes: on Linux from a sealed memory file,
elsewhere (or where memory files cannot be run) from a private copy in a new
folder only this user can enter. lumivex_mesh is asked its interface version
before any other call. While a user holds them (hold() to release(): the
Blender add-on while it is registered), both libraries are loaded once, at
the first run, and kept for every run after it; otherwise they are loaded for
one run and closed after it. No Blender module is needed here.
"""

import array
import contextlib
import ctypes
import hashlib
import json
import os
import platform
import shutil
import sys
import tempfile

import _ctypes

HERE = os.path.dirname(os.path.abspath(__file__))

# The interface of lumivex_mesh this package is written for (lumivex/shape.h).
MESH_INTERFACE_VERSION = 5

# The zip's list of its libraries: {file name: {"size": bytes, "sha256": hex}}.
MANIFEST = "libraries.json"

# The most bytes the manifest may hold, and the largest library it may list.
MANIFEST_MAX = 64 << 10
LIBRARY_MAX = 1 << 30

# Library files by platform: (plug-in, lumivex_mesh).
LIBRARIES = {
    "Linux x86-64": ("lumivex.so", "lumivex_mesh.so"),
    "Windows x64": ("lumivex.dll", "lumivex_mesh.dll"),
}

# lumivex_setting's kind (LUMIVEX_SETTING_...) in words.
KINDS = {0: "preset", 1: "bounded", 2: "switch"}

# The words every damage of the package ends with: the Blender add-on puts
# its own here ("install the add-on again from its zip").
INSTALL_AGAIN = "install the lumivex package again"


class LumivexError(Exception):
    """A run that cannot happen, with the reason a person should read."""


def platform_name():
    """This system as LIBRARIES names it, or as Python describes it."""
    machine = platform.machine().lower()
    if machine in ("x86_64", "amd64"):
        if sys.platform.startswith("linux"):
            return "Linux x86-64"
        if sys.platform == "win32":
            return "Windows x64"
    return f"{platform.system() or sys.platform} {platform.machine() or 'unknown machine'}"


def library_paths():
    """The plug-in's and lumivex_mesh's files for this system, or why there are none."""
    name = platform_name()
    files = LIBRARIES.get(name)
    shipped = sorted(f for f in os.listdir(HERE) if f.endswith((".so", ".dll")))
    if files is None:
        raise LumivexError(
            f"Lumivex has no library for {name}: this add-on holds "
            f"{', '.join(shipped) or 'none'} (Linux x86-64 and Windows x64 only)")
    paths = [os.path.join(HERE, f) for f in files]
    missing = [f for f, p in zip(files, paths) if not os.path.isfile(p)]
    if missing:
        raise LumivexError(
            f"this Lumivex add-on was built without {' and '.join(missing)} for {name} "
            f"(it holds {', '.join(shipped) or 'no library'}): build the zip with "
            "scripts/blender-addon.sh on a machine with that platform's toolchain")
    return paths


def manifest_entry(name):
    """(size, sha256) of the library name as the manifest lists it. The
    manifest is read within MANIFEST_MAX bytes and every part of it checked;
    any damage (too long, not JSON, nested too deep, numbers too large,
    entries of the wrong type) is reported in the add-on's own words."""
    path = os.path.join(HERE, MANIFEST)

    def damaged(why):
        return LumivexError(f"this Lumivex add-on's list of its libraries ({MANIFEST}) {why}: "
                            f"{INSTALL_AGAIN}")

    try:
        with open(path, "rb") as f:
            data = f.read(MANIFEST_MAX + 1)
    except OSError as error:
        raise damaged(f"cannot be read ({error.strerror})") from None
    if len(data) > MANIFEST_MAX:
        raise damaged(f"is longer than {MANIFEST_MAX} bytes")
    try:
        listing = json.loads(data.decode("utf-8"))
        entry = listing[name] if isinstance(listing, dict) and name in listing else None
        if entry is None:
            raise damaged(f"does not name {name}")
        size, digest = entry["size"], entry["sha256"]
        if (type(size) is not int or not 0 <= size <= LIBRARY_MAX or type(digest) is not str
                or len(digest) != 64 or any(c not in "0123456789abcdefABCDEF" for c in digest)):
            raise damaged(f"gives {name} no size and SHA-256")
    except LumivexError:
        raise
    except (ValueError, TypeError, KeyError, AttributeError, OverflowError, RecursionError,
            MemoryError) as error:
        raise damaged(f"is damaged ({type(error).__name__})") from None
    return size, digest.lower()


def checked_bytes(path):
    """The bytes of the library at path, read once, when they are the ones
    the manifest lists (the same size and SHA-256); else LumivexError. A
    damaged library could crash Blender as it is loaded; it is reported
    instead."""
    size, digest = manifest_entry(os.path.basename(path))
    try:
        with open(path, "rb") as f:
            data = f.read(size + 1)
    except OSError as error:
        raise LumivexError(f"cannot read {path}: {error.strerror}") from None
    if len(data) != size or hashlib.sha256(data).hexdigest() != digest:
        raise LumivexError(
            f"{path} is damaged or not the one this add-on was built with ({len(data)} bytes "
            f"where {size} are expected, or other bytes): {INSTALL_AGAIN}")
    return data


def load_from_memory_file(name, data):
    """(the library of data loaded from a sealed Linux memory file, the
    file's descriptor), or None where there are none or they cannot be run.
    The descriptor stays open as long as the library is loaded: the loader
    knows a library by its path, and /proc/self/fd/N must name one file
    while it is loaded."""
    if not hasattr(os, "memfd_create"):
        return None
    import fcntl
    seals = getattr(fcntl, "F_ADD_SEALS", None)
    try:
        fd = os.memfd_create(name, os.MFD_CLOEXEC | os.MFD_ALLOW_SEALING)
    except OSError:
        return None
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        if seals is not None:
            # Nothing may change the bytes now, not even this process.
            fcntl.fcntl(fd, seals, fcntl.F_SEAL_WRITE | fcntl.F_SEAL_GROW | fcntl.F_SEAL_SHRINK
                        | fcntl.F_SEAL_SEAL)
        return ctypes.CDLL(f"/proc/self/fd/{fd}"), fd
    except OSError:
        os.close(fd)
        return None


class Library:
    """A shared library open for one `with` block, closed after it: read
    once, checked against the manifest, and loaded from the bytes checked."""

    def __init__(self, path):
        self.path = path
        self.lib = None
        self.folder = None
        self.fd = None
        self.size = None  # the bytes loaded

    def __enter__(self):
        data = checked_bytes(self.path)
        self.size = len(data)
        name = os.path.basename(self.path)
        loaded = load_from_memory_file(name, data)
        if loaded is not None:
            self.lib, self.fd = loaded
        else:
            # A private copy, in a folder only this user can enter.
            self.folder = tempfile.mkdtemp(prefix="lumivex-lib-")
            copy = os.path.join(self.folder, name)
            try:
                with open(copy, "xb") as out:
                    out.write(data)
                self.lib = ctypes.CDLL(copy)
            except OSError as error:
                self.remove_copy()
                raise LumivexError(f"cannot load {self.path}: {error}") from None
        return self.lib

    def __exit__(self, *exc):
        handle = self.lib._handle
        self.lib = None
        if sys.platform == "win32":
            _ctypes.FreeLibrary(handle)
        else:
            _ctypes.dlclose(handle)
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        self.remove_copy()
        return False

    def remove_copy(self):
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None


def check_interface(lib, path):
    """Raises LumivexError unless lumivex_mesh at path speaks the interface
    this add-on is written for; asked before any other call."""
    try:
        version_of = lib.lumivex_shape_interface_version
    except AttributeError:
        version = "none"
    else:
        version_of.restype = ctypes.c_int32
        version_of.argtypes = []
        version = version_of()
    if version != MESH_INTERFACE_VERSION:
        raise LumivexError(
            f"{path} has interface version {version}, this add-on needs version "
            f"{MESH_INTERFACE_VERSION}: the library is of another Lumivex release; install the "
            "add-on again from one zip")


class CResult(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("message", ctypes.c_char_p)]


class CSetting(ctypes.Structure):
    _fields_ = [("key", ctypes.c_char_p), ("default_value", ctypes.c_int32),
                ("min", ctypes.c_int32), ("max", ctypes.c_int32),
                ("useful_max", ctypes.c_int32), ("meaning", ctypes.c_char_p),
                ("kind", ctypes.c_int32), ("title", ctypes.c_char_p)]


class CPreset(ctypes.Structure):
    _fields_ = [("units", ctypes.c_int32), ("radius", ctypes.c_double),
                ("centres", (ctypes.c_double * 3) * 4), ("where", ctypes.c_char_p)]


class CFormat(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("option", ctypes.c_char_p),
                ("label", ctypes.c_char_p), ("media_type", ctypes.c_char_p),
                ("extension", ctypes.c_char_p), ("companion", ctypes.c_char_p),
                ("mesh", ctypes.c_int32), ("help", ctypes.c_char_p)]


class CMesh(ctypes.Structure):
    _fields_ = [("point_count", ctypes.c_int32), ("points", ctypes.POINTER(ctypes.c_double)),
                ("face_count", ctypes.c_int32), ("corners", ctypes.POINTER(ctypes.c_int32)),
                ("face_units", ctypes.POINTER(ctypes.c_int32)),
                ("unit_count", ctypes.c_int32), ("units", ctypes.POINTER(ctypes.c_int32)),
                ("unit_faces", ctypes.POINTER(ctypes.c_int32)),
                ("unit_colours", ctypes.POINTER(ctypes.c_double)),
                ("no_unit_colour", ctypes.c_double * 3), ("units_wanted", ctypes.c_int32),
                ("notes", ctypes.c_char_p), ("warning", ctypes.c_char_p),
                ("value_count", ctypes.c_int32), ("values", ctypes.POINTER(ctypes.c_int32)),
                ("settings", ctypes.c_void_p),
                ("settings_size", ctypes.c_size_t), ("internal", ctypes.c_void_p)]


class CPrintOption(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("option", ctypes.c_char_p),
                ("kind", ctypes.c_int32), ("min", ctypes.c_double), ("max", ctypes.c_double),
                ("default_value", ctypes.c_double), ("default_words", ctypes.c_char_p),
                ("unit", ctypes.c_char_p), ("meaning", ctypes.c_char_p),
                ("help", ctypes.c_char_p)]


class CPrintOptions(ctypes.Structure):
    _fields_ = [("thickness", ctypes.c_double), ("print_size", ctypes.c_double),
                ("filaments", ctypes.c_int32), ("base", ctypes.c_double),
                ("picture_size", ctypes.c_int32), ("true_scale", ctypes.c_int32)]


class CBytes(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t),
                ("internal", ctypes.c_void_p)]


def declare_mesh_functions(lib, path):
    """Checks lumivex_mesh's interface version and gives its functions their
    C types (lumivex/shape.h)."""
    check_interface(lib, path)
    mesh = ctypes.POINTER(CMesh)
    out_mesh = ctypes.POINTER(mesh)
    out_bytes = ctypes.POINTER(ctypes.POINTER(CBytes))
    for name, restype, argtypes in (
            ("lumivex_setting_count", ctypes.c_int32, []),
            ("lumivex_setting_at", CResult, [ctypes.c_int32, ctypes.POINTER(CSetting)]),
            ("lumivex_setting_describe", ctypes.c_size_t,
             [ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p, ctypes.c_size_t]),
            ("lumivex_preset_count", ctypes.c_int32, []),
            ("lumivex_preset_at", CResult, [ctypes.c_int32, ctypes.POINTER(CPreset)]),
            ("lumivex_format_count", ctypes.c_int32, []),
            ("lumivex_format_at", CResult, [ctypes.c_int32, ctypes.POINTER(CFormat)]),
            ("lumivex_print_option_count", ctypes.c_int32, []),
            ("lumivex_print_option_at", CResult,
             [ctypes.c_int32, ctypes.POINTER(CPrintOption)]),
            ("lumivex_print_options_check", CResult, [ctypes.POINTER(CPrintOptions)]),
            ("lumivex_shape_run", CResult, [ctypes.c_void_p, ctypes.c_char_p, out_mesh]),
            ("lumivex_shape_run_text", CResult,
             [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, out_mesh]),
            ("lumivex_shape_free", None, [mesh]),
            ("lumivex_shape_export", CResult,
             [mesh, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(CPrintOptions), out_bytes]),
            ("lumivex_settings_set", CResult,
             [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_char_p, out_bytes]),
            ("lumivex_bytes_free", None, [ctypes.POINTER(CBytes)]),
            ("lumivex_unit_name", ctypes.c_size_t,
             [ctypes.c_int32, ctypes.c_char_p, ctypes.c_size_t])):
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


@contextlib.contextmanager
def mesh_library():
    """lumivex_mesh, checked and declared, for one `with` block: the one
    held open while the add-on is registered, else lumivex_mesh alone."""
    if _held["keep"]:
        yield held().lib
        return
    mesh_path = library_paths()[1]
    with Library(mesh_path) as lib:
        declare_mesh_functions(lib, mesh_path)
        yield lib


def text(value):
    """A C text of the library as Python text."""
    return value.decode("utf-8", "replace") if value else ""


def settings_table():
    """The settings keys in the order the plug-in reads them, each a dict:
    key, kind ("preset", "bounded", "switch"), default, min, max,
    useful_max, title and meaning."""
    with mesh_library() as lib:
        return keys_of(lib)


def describe(index, value):
    """What value of key number index means, in lumivex-host's words beside
    it in its explanation ("twisted", "no such preset: no unit is placed");
    "" when it needs none, is out of the key's range or there is no such key."""
    if not -(1 << 31) <= value < (1 << 31):
        return ""
    with mesh_library() as lib:
        size = lib.lumivex_setting_describe(index, value, None, 0)
        words = ctypes.create_string_buffer(size + 1)
        lib.lumivex_setting_describe(index, value, words, len(words))
        return text(words.value)


def keys_of(lib):
    """settings_table() of an open lumivex_mesh."""
    keys = []
    for i in range(lib.lumivex_setting_count()):
        s = CSetting()
        if lib.lumivex_setting_at(i, ctypes.byref(s)).code == 0:
            keys.append({"key": text(s.key), "kind": KINDS.get(s.kind, "bounded"),
                         "default": s.default_value, "min": s.min, "max": s.max,
                         "useful_max": s.useful_max, "title": text(s.title),
                         "meaning": text(s.meaning)})
    return keys


def presets():
    """The layout presets, preset value 0, 1, ... in order, each a dict:
    units, radius, centres (one (x, y, z) per unit) and where (in words)."""
    with mesh_library() as lib:
        out = []
        for t in range(lib.lumivex_preset_count()):
            p = CPreset()
            if lib.lumivex_preset_at(t, ctypes.byref(p)).code == 0:
                out.append({"units": p.units, "radius": p.radius,
                            "centres": [tuple(p.centres[i]) for i in range(min(p.units, 4))],
                            "where": text(p.where)})
        return out


def formats():
    """The output formats lumivex-host writes, in its --help's order, each a
    dict: name, option, label, media_type, extension, companion, mesh (made
    of the mesh) and help."""
    with mesh_library() as lib:
        out = []
        for i in range(lib.lumivex_format_count()):
            f = CFormat()
            if lib.lumivex_format_at(i, ctypes.byref(f)).code == 0:
                out.append({"name": text(f.name), "option": text(f.option),
                            "label": text(f.label), "media_type": text(f.media_type),
                            "extension": text(f.extension), "companion": text(f.companion),
                            "mesh": bool(f.mesh), "help": text(f.help)})
        return out


def print_options():
    """lumivex-host's options of its files, in its --help's order, each a
    dict: name ("thickness"), option ("--thickness"), kind ("real",
    "whole", "switch"), min, max, default, default_words ("one per unit",
    "none"; "" when the default is a number), unit ("mm"), meaning and help."""
    kinds = {0: "real", 1: "whole", 2: "switch"}
    with mesh_library() as lib:
        out = []
        for i in range(lib.lumivex_print_option_count()):
            o = CPrintOption()
            if lib.lumivex_print_option_at(i, ctypes.byref(o)).code == 0:
                out.append({"name": text(o.name), "option": text(o.option),
                            "kind": kinds.get(o.kind, "real"), "min": o.min, "max": o.max,
                            "default": o.default_value, "default_words": text(o.default_words),
                            "unit": text(o.unit), "meaning": text(o.meaning),
                            "help": text(o.help)})
        return out


def copy_array(pointer, count, typecode):
    """count items at a C pointer, copied into a Python array."""
    out = array.array(typecode)
    if count > 0:
        out.frombytes(ctypes.string_at(pointer, count * out.itemsize))
    return out


def unit_name(lib, unit):
    """lumivex-host's name of a unit's material."""
    name = ctypes.create_string_buffer(64)
    lib.lumivex_unit_name(unit, name, len(name))
    return name.value.decode()


class Shape:
    """One run's result, owned by Python: points, faces, units, words, the
    values the run used (key -> number) and the settings bytes it read."""

    def __init__(self, lib, mesh, name, keys):
        m = mesh.contents
        self.plugin_name = name
        self.points = copy_array(m.points, 3 * m.point_count, "d")
        self.corners = copy_array(m.corners, 4 * m.face_count, "i")
        self.face_units = copy_array(m.face_units, m.face_count, "i")
        self.units = list(copy_array(m.units, m.unit_count, "i"))
        colours = copy_array(m.unit_colours, 3 * m.unit_count, "d")
        self.colours = {u: tuple(colours[3 * i:3 * i + 3]) for i, u in enumerate(self.units)}
        self.colours[-1] = tuple(m.no_unit_colour)
        self.names = {u: unit_name(lib, u) for u in set(self.units) | {-1}}
        self.units_wanted = m.units_wanted
        self.notes = [n for n in text(m.notes).split("\n") if n]
        # What is wrong with the settings file, then each mistake in it: one a line.
        self.warnings = [w for w in text(m.warning).split("\n") if w]
        values = copy_array(m.values, m.value_count, "i")
        self.values = {k["key"]: v for k, v in zip(keys, values)}
        self.settings = ctypes.string_at(m.settings, m.settings_size) if m.settings_size else b""


class Opened:
    """Both libraries open, checked and declared: lumivex_mesh (lib), the
    plug-in's PluginExecKV7 as an address (execute), the plug-in's name and
    lumivex_mesh's settings table (keys)."""

    def __init__(self):
        plugin_path, mesh_path = library_paths()
        self.files = []
        try:
            plugin = self.open(plugin_path)
            self.lib = self.open(mesh_path)
            declare_mesh_functions(self.lib, mesh_path)
            for export in ("PluginNameKV7", "PluginExecKV7"):
                if not hasattr(plugin, export):
                    raise LumivexError(f"{plugin_path} does not export {export}")
            plugin.PluginNameKV7.restype = ctypes.POINTER(ctypes.c_uint16)
            plugin.PluginNameKV7.argtypes = []
            units = plugin.PluginNameKV7()
            self.name = ""
            for i in range(256 if units else 0):
                if units[i] == 0:
                    break
                self.name += chr(units[i])
            self.execute = ctypes.cast(plugin.PluginExecKV7, ctypes.c_void_p)
            self.keys = keys_of(self.lib)
        except BaseException:
            self.close()
            raise

    def open(self, path):
        library = Library(path)
        lib = library.__enter__()
        self.files.append(library)
        return lib

    def close(self):
        """Closes both, the last opened first."""
        self.lib = self.execute = None
        while self.files:
            self.files.pop().__exit__(None, None, None)


# The libraries held open while the add-on is registered.
_held = {"keep": False, "open": None}


def hold():
    """From now on the libraries are loaded once, at the first run, and kept
    until release(): for the add-on's registration."""
    _held["keep"] = True


def release():
    """Closes the libraries held open, and runs after this load them for one
    run again: when the add-on is disabled or unregistered."""
    _held["keep"] = False
    opened, _held["open"] = _held["open"], None
    if opened is not None:
        opened.close()


def held():
    """The libraries held open, opened at the first call."""
    if _held["open"] is None:
        _held["open"] = Opened()
    return _held["open"]


@contextlib.contextmanager
def plugin_run():
    """Both libraries for one `with` block: (lumivex_mesh, the plug-in's
    PluginExecKV7 as an address, the plug-in's name, the settings table)."""
    if _held["keep"]:
        opened = held()
        yield opened.lib, opened.execute, opened.name, opened.keys
        return
    opened = Opened()
    try:
        yield opened.lib, opened.execute, opened.name, opened.keys
    finally:
        opened.close()


def checked(result):
    """Raises LumivexError with the library's words unless result says done."""
    if result.code != 0:
        raise LumivexError(text(result.message) or f"failed (code {result.code})")


@contextlib.contextmanager
def owned_mesh(lib, run):
    """The mesh a run gives through its last argument (run(out) returns the
    call's result), freed after the block; LumivexError when there was no
    run."""
    mesh = ctypes.POINTER(CMesh)()
    checked(run(ctypes.byref(mesh)))
    try:
        yield mesh
    finally:
        lib.lumivex_shape_free(mesh)


def owned_bytes(lib, make):
    """The bytes make(out) gives through its last argument, copied into
    Python and freed; LumivexError with the library's words when there are
    none."""
    out = ctypes.POINTER(CBytes)()
    checked(make(ctypes.byref(out)))
    try:
        return ctypes.string_at(out.contents.data, out.contents.size)
    finally:
        lib.lumivex_bytes_free(out)


def run_file(path):
    """The Shape of the plug-in's run on the settings file at path (None: a
    run without one), as lumivex-host runs it: lumivex_mesh reads the file
    and hands the plug-in a private copy."""
    encoded = None if path is None else os.fsencode(path)
    with plugin_run() as (lib, execute, name, keys):
        with owned_mesh(lib, lambda out: lib.lumivex_shape_run(execute, encoded, out)) as mesh:
            return Shape(lib, mesh, name, keys)


def run_text(data, name=None):
    """The Shape of the plug-in's run on settings bytes made in memory;
    name: how the warning names them (None: only the mistakes are told)."""
    data = bytes(data)
    label = None if name is None else str(name).encode("utf-8", "surrogateescape")
    with plugin_run() as (lib, execute, plugin_name, keys):
        with owned_mesh(lib, lambda out: lib.lumivex_shape_run_text(
                execute, data, len(data), label, out)) as mesh:
            return Shape(lib, mesh, plugin_name, keys)


def export(data, format, file_name=None, thickness=None, print_size=None, filaments=None,
           base=None, picture_size=None, true_scale=None):
    """The file lumivex-host writes in format (a name of the formats table)
    for the settings bytes data, with its print options (None or 0:
    lumivex-host's defaults); file_name: the file's name as lumivex-host
    would be given it (an OBJ names its material file after it)."""
    data = bytes(data)
    options = CPrintOptions(float(thickness or 0), float(print_size or 0), int(filaments or 0),
                            float(base or 0), int(picture_size or 0), int(bool(true_scale)))
    name = None if file_name is None else os.fsencode(file_name)
    with plugin_run() as (lib, execute, _, _keys):
        with owned_mesh(lib, lambda out: lib.lumivex_shape_run_text(
                execute, data, len(data), None, out)) as mesh:
            return owned_bytes(lib, lambda out: lib.lumivex_shape_export(
                mesh, str(format).encode("utf-8"), name, ctypes.byref(options), out))


def print_3mf(data, thickness, print_size, filaments=None, base=None):
    """The 3MF file lumivex-host writes for the settings bytes data, every
    panel thickness millimetres thick, the largest side print_size
    millimetres long (0: lumivex-host's defaults)."""
    return export(data, "3mf", None, thickness, print_size, filaments, base)


def set_setting(data, key, value):
    """The settings bytes data with key set to value (text), exactly as the
    plug-in reads it, every other byte kept (lumivex_settings_set)."""
    data = bytes(data)
    with mesh_library() as lib:
        return owned_bytes(lib, lambda out: lib.lumivex_settings_set(
            data, len(data), str(key).encode("utf-8"), str(value).encode("utf-8"), out))
