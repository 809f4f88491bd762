"""Lumivex shapes in Blender.

Runs the Lumivex plug-in the way every host does - loads the library, hands
PluginExecKV7 a settings path and a record of its own - and builds a mesh from
the finished record with lumivex-host's own record handling (lumivex_mesh, a
small C library shipped beside the plug-in): the same faces, corner order,
unit colours and notes as lumivex-host. Both libraries are loaded for one run
and closed after it; nothing of their memory is kept. Each is checked against
the zip's manifest (libraries.json: sizes and SHA-256) before it is loaded,
and lumivex_mesh is asked its interface version before any other call, so that
a damaged or mismatched library is reported instead of loaded.

A settings file is read once, by the add-on, as lumivex-host reads it: only a
regular file, opened without waiting, at most the plug-in's bound. The plug-in
is handed a private copy of those bytes and the notes are made from the same
bytes, so that the shape and the words describe one version of the file.
"""

bl_info = {
    "name": "Lumivex shape",
    "author": "Lumivex developers",
    "version": (1, 1, 0),  # the project's version: the build writes it into the zip
    "blender": (3, 4, 0),
    "location": "View3D > Add > Mesh > Lumivex shape; File > Import > Lumivex settings (.ini)",
    "description": "Panel quads in rings, made by the Lumivex plug-in and coloured by unit",
    # The README beside this file (Blender section); register() makes it a full address.
    "doc_url": "README.md#blender",
    "category": "Add Mesh",
}

import os
import pathlib
import stat

import bpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ImportHelper
from bpy_extras.object_utils import AddObjectHelper, object_data_add

from . import exporters, library, live, panel
from .library import LumivexError, read_settings_file, run_plugin

HERE = os.path.dirname(os.path.abspath(__file__))

# For scripts: a key's property name (PanelDimension -> panel_dimension).
property_name = live.property_name

# Custom properties: the settings text on the object, lumivex-host's notes
# on it, and the unit a material is the colour of.
SETTINGS_PROPERTY = "lumivex_settings"
NOTES_PROPERTY = "lumivex_notes"
UNIT_PROPERTY = "lumivex_unit"

# The most settings text kept on an object, in characters.
SETTINGS_TEXT_MAX = 1 << 20

def report_shape(operator, shape):
    """lumivex-host's words about a run, in Blender's report."""
    faces = len(shape.face_units)
    if faces:
        operator.report({"INFO"},
                        f"{live.plural(faces, 'face')}: each panel one face, seen from both sides")
    for line in shape.warnings + shape.notes:
        operator.report({"WARNING"}, line)


def new_shape(context, shape, values, name, operator=None, source_text=None, source_path=None):
    """A live object of the shape made from values: its mesh, its settings, in
    the active collection at the 3D cursor (or where the operator's location,
    rotation and alignment say), selected and active."""
    mesh = bpy.data.meshes.new(name)
    live.write_mesh(mesh, shape)
    if operator is not None and hasattr(operator, "align"):
        obj = object_data_add(context, mesh, operator=operator)
    else:
        obj = object_data_add(context, mesh)
    live.make_live(obj, values, source_text, source_path)
    live.record_run(obj, shape, live.settings_text(values) if source_text is None else source_text)
    # Each frame of a render follows the keyframes only with the interface locked.
    context.scene.render.use_lock_interface = True
    return obj


def add_shape(context, name="Lumivex shape", **settings):
    """Adds a live Lumivex shape for scripts and `blender -b`, and returns the object.

    settings are the properties of Object.lumivex by name (panel_type,
    panel_dimension, panel_count, panel_height, panel_twisted); any left out
    take the plug-in's defaults. The preset is a number (3) or the enum's
    string ("3"), the switch a bool or a number. LumivexError when the
    plug-in cannot run; TypeError for a name that is no setting.

        import bpy, lumivex_blender
        obj = lumivex_blender.add_shape(bpy.context, panel_type=4, panel_count=12)
        obj.lumivex.panel_count = 16          # the mesh is rebuilt in place
    """
    values = live.values_from_names(**settings)
    return new_shape(context, live.run(values), values, name)


def execute_add(self, context):
    values = live.values_of(self)
    try:
        shape = live.run(values)
    except LumivexError as error:
        self.report({"ERROR"}, str(error))
        return {"CANCELLED"}
    new_shape(context, shape, values, "Lumivex shape", operator=self)
    report_shape(self, shape)
    return {"FINISHED"}


def settings_text_of_bytes(data):
    """A settings file's text for a person to read, decoded as the plug-in
    decodes it: UTF-16 or UTF-8 with a byte-order mark, else code page 1252."""
    data = data[:4 * SETTINGS_TEXT_MAX]
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        text = data.decode("utf-16", "replace")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8", "replace")
    else:
        text = data.decode("cp1252", "replace")
    return text[:SETTINGS_TEXT_MAX]


class IMPORT_MESH_OT_lumivex(bpy.types.Operator, ImportHelper):
    """Add the shape a Lumivex settings file describes, read by the plug-in itself"""
    bl_idname = "import_mesh.lumivex"
    bl_label = "Import Lumivex settings"
    bl_options = {"REGISTER", "UNDO"}

    filename_ext = ".ini"
    filter_glob: StringProperty(default="*.ini", options={"HIDDEN"})

    def execute(self, context):
        # A missing file, a folder, an empty path or anything but a regular
        # file is refused at once, with no object.
        path = bpy.path.abspath(self.filepath) if self.filepath else ""  # "//": the .blend's folder
        path = os.path.abspath(path) if path else ""
        try:
            shape, text = import_settings(path)
        except LumivexError as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        values = tuple(shape.values[s["key"]] for s in live.Table.settings)
        name = os.path.splitext(os.path.basename(path))[0] or "Lumivex shape"
        new_shape(context, shape, values, name, operator=self, source_text=text, source_path=path)
        report_shape(self, shape)
        return {"FINISHED"}


def import_settings(path):
    """The Shape of the settings file at path, with shape.values the numbers
    in effect, and the file's text (kept on the object, so that the file
    written back over itself keeps its other lines). What is not a regular
    file is refused at once, with the reason (LumivexError)."""
    check_importable(path)
    if not hasattr(library, "run_file"):  # a library that does not read files itself
        settings, bounded = read_settings_file(path)
        shape = run_plugin(settings, bounded, path)
        shape.values = library_values(settings)
        return shape, settings_text_of_bytes(settings)
    shape = library.run_file(path)
    return shape, kept_text(path)


def check_importable(path):
    """LumivexError unless path names a regular file (nothing is opened)."""
    if not path:
        raise LumivexError("no settings file chosen")
    try:
        kind = os.stat(path).st_mode
    except OSError as error:
        raise LumivexError(f"cannot import {path}: {error.strerror}") from None
    if not stat.S_ISREG(kind):
        what = "a folder" if stat.S_ISDIR(kind) else "not a regular file"
        raise LumivexError(f"cannot import {path}: it is {what}, not a settings file")


def kept_text(path):
    """The text of the settings file at path as a person reads it, for the
    object to keep ("" when it cannot be read): only a regular file, opened
    so that nothing makes the read wait, at most what an object keeps."""
    flags = os.O_RDONLY
    for name in ("O_NONBLOCK", "O_NOCTTY", "O_CLOEXEC", "O_BINARY"):
        flags |= getattr(os, name, 0)
    try:
        fd = os.open(path, flags)
    except OSError:
        return ""
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return ""
        chunks, total = [], 0
        while total < 4 * SETTINGS_TEXT_MAX:
            chunk = os.read(fd, min(1 << 20, 4 * SETTINGS_TEXT_MAX - total))
            if not chunk:
                break
            chunks.append(chunk)
            total += len(chunk)
    except OSError:
        return ""
    finally:
        os.close(fd)
    return settings_text_of_bytes(b"".join(chunks))


def library_values(settings):
    """The values of a settings file's bytes (until the library gives them)."""
    import configparser
    parser = configparser.ConfigParser(strict=False, interpolation=None)
    try:
        parser.read_string(settings_text_of_bytes(settings))
    except configparser.Error:
        pass
    section = next((parser[n] for n in parser.sections() if n.lower() == "setup"), {})
    values = {}
    for s in live.Table.settings:
        try:
            v = int(section.get(s["key"].lower(), str(s["default"])), 0)
        except ValueError:
            v = s["default"]
        values[s["key"]] = v if s["min"] <= v <= s["max"] else s["default"]
    return values


def menu_add(self, context):
    self.layout.operator("mesh.primitive_lumivex_add", text="Lumivex shape", icon="MESH_ICOSPHERE")


def menu_import(self, context):
    self.layout.operator(IMPORT_MESH_OT_lumivex.bl_idname, text="Lumivex settings (.ini)")


classes = []


def register():
    readme = os.path.join(HERE, "README.md")
    if os.path.isfile(readme):
        bl_info["doc_url"] = pathlib.Path(readme).as_uri() + "#blender"
    try:
        live.load_table()
    except LumivexError as error:
        # Nothing can run here: say why, and add nothing to the menus.
        print(f"Lumivex: {error}")
        raise RuntimeError(str(error)) from None
    add = type("MESH_OT_primitive_lumivex_add", (bpy.types.Operator, AddObjectHelper), {
        "__doc__": "Add a shape made by the Lumivex plug-in from its five settings",
        "bl_idname": "mesh.primitive_lumivex_add",
        "bl_label": "Lumivex shape",
        "bl_options": {"REGISTER", "UNDO"},
        "__annotations__": live.setting_properties(),
        "execute": execute_add,
    })
    classes[:] = [add, IMPORT_MESH_OT_lumivex]
    live.register()
    for cls in classes:
        bpy.utils.register_class(cls)
    panel.register()
    exporters.register()
    bpy.types.VIEW3D_MT_mesh_add.append(menu_add)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    bpy.types.VIEW3D_MT_mesh_add.remove(menu_add)
    exporters.unregister()
    panel.unregister()
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
    classes.clear()
    live.unregister()
