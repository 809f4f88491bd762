"""The add-on's library side: finds the plug-in and lumivex_mesh for this
system, checks each against the zip's manifest (libraries.json: sizes and
SHA-256) before it is loaded, asks lumivex_mesh its interface version before
any other call, and runs the plug-in as every host does. Both libraries are
loaded for one run and closed after it; nothing of their memory is kept.
No Blender module is needed here.
"""

import array
import ctypes
import hashlib
import json
import os
import platform
import shutil
import stat
import sys
import tempfile

import _ctypes

HERE = os.path.dirname(os.path.abspath(__file__))

# The most bytes of a settings file the plug-in reads (LUMIVEX_SETTINGS_READ_MAX).
SETTINGS_READ_MAX = 64 << 20

# The interface of lumivex_mesh this add-on is written for (lumivex_mesh.h).
MESH_INTERFACE_VERSION = 2

# The zip's list of its libraries: {file name: {"size": bytes, "sha256": hex}}.
MANIFEST = "libraries.json"

# Library files by platform: (plug-in, lumivex_mesh).
LIBRARIES = {
    "Linux x86-64": ("lumivex.so", "lumivex_mesh.so"),
    "Windows x64": ("lumivex.dll", "lumivex_mesh.dll"),
}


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


def check_library(path):
    """Raises LumivexError unless the library at path is the one the zip's
    manifest lists: the same size and SHA-256. A damaged library could crash
    Blender as it is loaded; it is reported instead."""
    name = os.path.basename(path)
    try:
        with open(os.path.join(HERE, MANIFEST), encoding="utf-8") as f:
            entry = json.load(f)[name]
        size, digest = int(entry["size"]), str(entry["sha256"]).lower()
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise LumivexError(
            f"this Lumivex add-on's list of its libraries ({MANIFEST}) is missing or does not "
            f"name {name} ({error}): install the add-on again from its zip") from None
    try:
        with open(path, "rb") as f:
            data = f.read(size + 1)
    except OSError as error:
        raise LumivexError(f"cannot read {path}: {error.strerror}") from None
    if len(data) != size or hashlib.sha256(data).hexdigest() != digest:
        raise LumivexError(
            f"{path} is damaged or not the one this add-on was built with ({len(data)} bytes "
            f"where {size} are expected, or other bytes): install the add-on again from its zip")


def check_interface(lib, path):
    """Raises LumivexError unless lumivex_mesh at path speaks the interface
    this add-on is written for; asked before any other call."""
    try:
        version_of = lib.lumivex_mesh_interface_version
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


class Library:
    """A shared library open for one `with` block, closed after it: checked
    against the manifest before it is loaded."""

    def __init__(self, path):
        self.path = path
        self.lib = None

    def __enter__(self):
        check_library(self.path)
        try:
            self.lib = ctypes.CDLL(self.path)
        except OSError as error:
            raise LumivexError(f"cannot load {self.path}: {error}") from None
        return self.lib

    def __exit__(self, *exc):
        handle = self.lib._handle
        self.lib = None
        if sys.platform == "win32":
            _ctypes.FreeLibrary(handle)
        else:
            _ctypes.dlclose(handle)
        return False


class CSetting(ctypes.Structure):
    _fields_ = [("key", ctypes.c_char_p), ("default_value", ctypes.c_int32),
                ("min", ctypes.c_int32), ("max", ctypes.c_int32),
                ("useful_max", ctypes.c_int32), ("meaning", ctypes.c_char_p)]


class CPreset(ctypes.Structure):
    _fields_ = [("units", ctypes.c_int32), ("radius", ctypes.c_double),
                ("centres", (ctypes.c_double * 3) * 4), ("where", ctypes.c_char_p)]


class CMesh(ctypes.Structure):
    _fields_ = [("point_count", ctypes.c_int32), ("points", ctypes.POINTER(ctypes.c_double)),
                ("face_count", ctypes.c_int32), ("corners", ctypes.POINTER(ctypes.c_int32)),
                ("face_units", ctypes.POINTER(ctypes.c_int32)),
                ("unit_count", ctypes.c_int32), ("units", ctypes.POINTER(ctypes.c_int32)),
                ("unit_faces", ctypes.POINTER(ctypes.c_int32)),
                ("unit_colours", ctypes.POINTER(ctypes.c_double)),
                ("no_unit_colour", ctypes.c_double * 3), ("units_wanted", ctypes.c_int32),
                ("notes", ctypes.c_char_p), ("warning", ctypes.c_char_p),
                ("internal", ctypes.c_void_p)]


def declare_mesh_functions(lib, path):
    """Checks lumivex_mesh's interface version and gives its functions their
    C types (lumivex_mesh.h)."""
    check_interface(lib, path)
    lib.lumivex_record_size.restype = ctypes.c_size_t
    lib.lumivex_record_size.argtypes = []
    lib.lumivex_record_prepare.restype = None
    lib.lumivex_record_prepare.argtypes = [ctypes.c_void_p]
    lib.lumivex_setting_count.restype = ctypes.c_int32
    lib.lumivex_setting_at.restype = ctypes.c_int
    lib.lumivex_setting_at.argtypes = [ctypes.c_int32, ctypes.POINTER(CSetting)]
    lib.lumivex_preset_count.restype = ctypes.c_int32
    lib.lumivex_preset_at.restype = ctypes.c_int
    lib.lumivex_preset_at.argtypes = [ctypes.c_int32, ctypes.POINTER(CPreset)]
    lib.lumivex_mesh_from_record.restype = ctypes.POINTER(CMesh)
    lib.lumivex_mesh_from_record.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.lumivex_mesh_from_settings.restype = ctypes.POINTER(CMesh)
    lib.lumivex_mesh_from_settings.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                               ctypes.c_int, ctypes.c_char_p]
    lib.lumivex_mesh_free.restype = None
    lib.lumivex_mesh_free.argtypes = [ctypes.POINTER(CMesh)]
    lib.lumivex_unit_name.restype = ctypes.c_size_t
    lib.lumivex_unit_name.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_size_t]


def settings_table():
    """The settings keys and layout presets, copied out of lumivex_mesh:
    ([(key, default, min, max, useful_max, meaning)], [(units, radius, where)])."""
    mesh_path = library_paths()[1]
    with Library(mesh_path) as lib:
        declare_mesh_functions(lib, mesh_path)
        keys = []
        for i in range(lib.lumivex_setting_count()):
            s = CSetting()
            if lib.lumivex_setting_at(i, ctypes.byref(s)):
                keys.append((s.key.decode(), s.default_value, s.min, s.max, s.useful_max,
                             s.meaning.decode()))
        presets = []
        for t in range(lib.lumivex_preset_count()):
            p = CPreset()
            if lib.lumivex_preset_at(t, ctypes.byref(p)):
                presets.append((p.units, p.radius, p.where.decode()))
    return keys, presets


def copy_array(pointer, count, typecode):
    """count items at a C pointer, copied into a Python array."""
    out = array.array(typecode)
    if count > 0:
        out.frombytes(ctypes.string_at(pointer, count * out.itemsize))
    return out


def unit_name(lib, unit):
    """lumivex-host's name of a unit's material."""
    text = ctypes.create_string_buffer(64)
    lib.lumivex_unit_name(unit, text, len(text))
    return text.value.decode()


class Shape:
    """One run's result, owned by Python: points, faces, units and words."""

    def __init__(self, lib, mesh, name):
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
        self.notes = [n for n in m.notes.decode("utf-8", "replace").split("\n") if n]
        # What is wrong with the settings file, then each mistake in it: one a line.
        self.warnings = [w for w in m.warning.decode("utf-8", "replace").split("\n") if w]


def run_plugin(settings, bounded, name):
    """Runs the plug-in, as lumivex-host does, on a private copy of the
    settings bytes (None: no settings file) and returns the Shape of its
    record, with the notes made from the same bytes; bounded: they are the
    first SETTINGS_READ_MAX bytes of a longer file; name: the file's name in
    the warning (None: no warning names it)."""
    plugin_path, mesh_path = library_paths()
    folder = tempfile.mkdtemp(prefix="lumivex-")  # only this user can enter it
    try:
        copy = os.path.join(folder, "settings.ini")
        if settings is not None:
            with open(copy, "xb") as out:
                # A reading cut at the bound is copied one byte longer, so
                # that the plug-in cuts it at the same place.
                out.write(settings + (b" " if bounded else b""))
        return run_plugin_on(plugin_path, mesh_path, copy, settings, bounded, name)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_plugin_on(plugin_path, mesh_path, copy, settings, bounded, name):
    """run_plugin's run, on the copy's path."""
    utf16 = copy.encode("utf-16-le", "surrogatepass") + b"\0\0"
    path = (ctypes.c_uint16 * (len(utf16) // 2)).from_buffer_copy(utf16)
    cell = ctypes.c_void_p(ctypes.addressof(path))
    with Library(plugin_path) as plugin, Library(mesh_path) as lib:
        declare_mesh_functions(lib, mesh_path)
        for export in ("PluginNameKV7", "PluginExecKV7"):
            if not hasattr(plugin, export):
                raise LumivexError(f"{plugin_path} does not export {export}")
        plugin.PluginNameKV7.restype = ctypes.POINTER(ctypes.c_uint16)
        plugin.PluginNameKV7.argtypes = []
        plugin.PluginExecKV7.restype = None
        plugin.PluginExecKV7.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

        # The record: 8-byte aligned, as lumivex-host hands it over.
        size = lib.lumivex_record_size()
        record = (ctypes.c_double * ((size + 7) // 8))()
        lib.lumivex_record_prepare(record)
        plugin.PluginExecKV7(ctypes.byref(cell), record)

        name_units = plugin.PluginNameKV7()
        plugin_name = ""
        for i in range(256):
            if name_units[i] == 0:
                break
            plugin_name += chr(name_units[i])
        mesh = lib.lumivex_mesh_from_settings(
            record, settings, 0 if settings is None else len(settings), int(bounded),
            None if name is None else name.encode("utf-8", "surrogateescape"))
        if not mesh:
            raise LumivexError("no memory for the mesh")
        try:
            return Shape(lib, mesh, plugin_name)
        finally:
            lib.lumivex_mesh_free(mesh)


def read_settings_file(path):
    """The bytes of the settings file at path as the plug-in reads them, read
    once: (bytes, bounded), bounded when they are the first SETTINGS_READ_MAX
    bytes of a longer file. Only a regular file is read, opened so that
    nothing can make the read wait (a FIFO or a device is refused before it
    is opened, and what was opened is checked again); LumivexError says why
    a file is refused."""
    if not path:
        raise LumivexError("no settings file chosen")
    try:
        kind = os.stat(path).st_mode
    except OSError as error:
        raise LumivexError(f"cannot import {path}: {error.strerror}") from None
    if not stat.S_ISREG(kind):
        what = "a folder" if stat.S_ISDIR(kind) else "not a regular file"
        raise LumivexError(f"cannot import {path}: it is {what}, not a settings file")
    flags = os.O_RDONLY
    for name in ("O_NONBLOCK", "O_NOCTTY", "O_CLOEXEC", "O_BINARY"):
        flags |= getattr(os, name, 0)
    try:
        fd = os.open(path, flags)
    except OSError as error:
        raise LumivexError(f"cannot import {path}: {error.strerror}") from None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise LumivexError(f"cannot import {path}: it is not a regular file")
        chunks, total = [], 0
        while total <= SETTINGS_READ_MAX:
            chunk = os.read(fd, min(1 << 20, SETTINGS_READ_MAX + 1 - total))
            if not chunk:
                break
            chunks.append(chunk)
            total += len(chunk)
    except OSError as error:
        raise LumivexError(f"cannot read {path}: {error.strerror}") from None
    finally:
        os.close(fd)
    data = b"".join(chunks)
    return data[:SETTINGS_READ_MAX], len(data) > SETTINGS_READ_MAX
