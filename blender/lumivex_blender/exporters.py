# SPDX-License-Identifier: MIT
"""File > Export: the active shape's settings as a settings file, and its print as 3MF."""

import os
import stat
import tempfile

import bpy
from bpy.props import FloatProperty, IntProperty, StringProperty
from bpy_extras.io_utils import ExportHelper

from lumivex import library

from . import live


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def settings_file_bytes(obj, path):
    """What export_mesh.lumivex writes for obj at path: only [Setup] with its
    values, or, over the very file it was imported from, that file's text
    with each value set as the plug-in reads it (lumivex_settings_set: the
    first [Setup] section, the first line of each key there, the plug-in's
    own blanks and case), every other line kept."""
    settings = obj.lumivex
    values = live.values_of(settings)
    if settings.source_text and settings.source_path and same_file(
            bpy.path.abspath(settings.source_path), path):
        data = encode_settings(settings.source_text)
        for s, v in zip(live.Table.settings, values):
            data = library.set_setting(data, s["key"], v)
        return data
    return encode_settings(live.settings_text(values))


def encode_settings(text):
    """Bytes the plug-in decodes back to text: ASCII as it is, anything else as
    UTF-8 with a byte-order mark (without one it would be read as code page 1252)."""
    try:
        return text.encode("ascii")
    except UnicodeEncodeError:
        return b"\xef\xbb\xbf" + text.encode("utf-8")


def write_whole(path, data):
    """Writes data at path whole or not at all: a temporary file in the same
    folder as the file path leads to (a symbolic link is followed, as
    lumivex-host follows it), synced, then renamed into place. A file
    replaced keeps its permissions; a new one gets the usual ones (0666 less
    the umask)."""
    path = os.path.realpath(path)
    folder = os.path.dirname(path)
    try:
        mode = stat.S_IMODE(os.stat(path).st_mode)
    except FileNotFoundError:
        mask = os.umask(0)
        os.umask(mask)
        mode = 0o666 & ~mask
    fd, temporary = tempfile.mkstemp(prefix=".lumivex-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
            out.flush()
            if hasattr(os, "fchmod"):  # not on Windows, whose files have no such bits
                os.fchmod(out.fileno(), mode)
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def active_shape(context):
    obj = context.active_object
    return obj if obj is not None and obj.type == "MESH" and obj.lumivex.live else None


class EXPORT_MESH_OT_lumivex(bpy.types.Operator, ExportHelper):
    """Write the active Lumivex shape's settings as a settings file"""
    bl_idname = "export_mesh.lumivex"
    bl_label = "Export Lumivex settings"

    filename_ext = ".ini"
    filter_glob: StringProperty(default="*.ini", options={"HIDDEN"})

    @classmethod
    def poll(cls, context):
        return active_shape(context) is not None

    def execute(self, context):
        obj = active_shape(context)
        return write_reported(self, lambda path: settings_file_bytes(obj, path))


# The 3MF exporter's options, as lumivex-host names them.
PRINT_OPTIONS = ("thickness", "print-size", "filaments", "base")


def print_properties():
    """The 3MF exporter's options: lumivex-host's --thickness, --print-size,
    --filaments and --base, with the ranges, defaults and words the library
    describes them with (lumivex_print_option_at); an option whose default is
    no number ("one per unit", "none") takes 0 for it. The library checks the
    values given, and Blender's report says why one is refused."""
    props = {}
    for o in library.print_options():
        if o["name"] not in PRINT_OPTIONS:
            continue
        low, default = o["min"], o["default"]
        range_words = f"from {o['min']:g} to {o['max']:g}"
        if o["default_words"]:
            low, default = 0, 0
            range_words += f"; 0: {o['default_words']}"
        description = f"{o['meaning']}, {range_words}" + (f" {o['unit']}" if o["unit"] else "")
        name = o["name"].replace("-", "_")
        label = {"base": "Footing"}.get(o["name"], o["name"].replace("-", " ").capitalize())
        if o["kind"] == "whole":
            props[name] = IntProperty(name=label, description=description, min=int(low),
                                      max=int(o["max"]), default=int(default))
        else:
            props[name] = FloatProperty(name=label, description=description, min=low,
                                        max=o["max"], default=default)
    return props


def execute_print(self, context):
    obj = active_shape(context)
    data = live.settings_text(live.values_of(obj.lumivex)).encode("ascii")
    return write_reported(self, lambda path: library.print_3mf(
        data, self.thickness, self.print_size, self.filaments, self.base))


def write_reported(operator, make):
    """Writes make(path)'s bytes whole to the operator's file and says so in
    Blender's report, or why not (the library's words, or the system's)."""
    path = os.path.abspath(bpy.path.abspath(operator.filepath))
    try:
        write_whole(path, make(path))
    except library.LumivexError as error:
        operator.report({"ERROR"}, str(error))
        return {"CANCELLED"}
    except OSError as error:
        operator.report({"ERROR"}, f"cannot write {path}: {error.strerror}")
        return {"CANCELLED"}
    operator.report({"INFO"}, f"wrote {path}")
    return {"FINISHED"}


def make_print_exporter():
    return type("EXPORT_MESH_OT_lumivex_print", (bpy.types.Operator, ExportHelper), {
        "__doc__": "Write the active Lumivex shape ready to print, as lumivex-host's 3MF",
        "bl_idname": "export_mesh.lumivex_print",
        "bl_label": "Export Lumivex print",
        "filename_ext": ".3mf",
        "__annotations__": dict(print_properties(),
                                filter_glob=StringProperty(default="*.3mf", options={"HIDDEN"})),
        "poll": classmethod(lambda cls, context: active_shape(context) is not None),
        "execute": execute_print,
    })


def menu_export(self, context):
    self.layout.operator("export_mesh.lumivex", text="Lumivex settings (.ini)")
    self.layout.operator("export_mesh.lumivex_print", text="Lumivex print (.3mf)")


classes = []


def register():
    classes[:] = [EXPORT_MESH_OT_lumivex, make_print_exporter()]
    for cls in classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
    classes.clear()
