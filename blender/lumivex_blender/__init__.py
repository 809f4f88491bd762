# SPDX-License-Identifier: MIT
"""Lumivex shapes in Blender.

Runs the Lumivex plug-in the way every host does - loads the library, hands
PluginExecKV7 a settings path and a record of its own - and builds a mesh from
the finished record with lumivex-host's own run and record handling
(lumivex_mesh, a small C library shipped beside the plug-in): the same faces,
corner order, unit colours and notes as lumivex-host. The lumivex package
(from the zip's wheels: bundled.py) loads both libraries (each checked against
its manifest and loaded from the very bytes checked) and makes the one call;
lumivex_mesh reads a settings file as lumivex-host reads it and hands the
plug-in a private copy of those bytes.
The operator's controls come from lumivex_mesh's settings table: each key's
kind chooses its control, and no key is named here.
"""

bl_info = {
    "name": "Lumivex shape",
    "author": "Lumivex developers",
    "version": (1, 1, 0),  # the project's version: the build writes it into the zip
    "blender": (3, 4, 0),
    "location": "View3D > Add > Mesh > Lumivex shape; File > Import/Export > Lumivex settings; "
                "Object properties and View3D > Sidebar > Lumivex",
    "description": "Panel quads in rings, made by the Lumivex plug-in and coloured by unit",
    # The README beside this file (Blender section); register() makes it a full address.
    "doc_url": "README.md#blender",
    "category": "Add Mesh",
}

import os
import pathlib
import stat
import sys

import bpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ImportHelper
from bpy_extras.object_utils import AddObjectHelper, object_data_add

# Each import of the add-on (enabling it again, or a new zip installed over
# it) reads its modules anew, never ones kept from before.
# Reloaded in place, the package still holds the old modules as attributes,
# and `from . import` would take those: both go.
for _module in ("bundled", "live", "panel", "exporters"):
    sys.modules.pop(f"{__name__}.{_module}", None)
    globals().pop(_module, None)

HERE = os.path.dirname(os.path.abspath(__file__))
VERSION = ".".join(str(v) for v in bl_info["version"])

# The lumivex package (the plug-in, lumivex_mesh and the calls), from the
# zip's wheels: see bundled.py. What stops it is said when the add-on is enabled.
from . import bundled  # noqa: E402
try:
    lumivex = bundled.load(HERE, VERSION)
    _bundle_error = None
except bundled.BundleError as error:
    lumivex, _bundle_error = None, str(error)
else:
    library = lumivex.library
    library.INSTALL_AGAIN = "install the add-on again from its zip"
    from . import exporters, live, panel  # noqa: E402
    from lumivex.library import LumivexError, run_file  # noqa: E402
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
    plug-in cannot run; TypeError for a name that is no setting, ValueError
    for a number out of the setting's range.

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
        # file is refused at once, with no object: lumivex_mesh would run
        # on the defaults with a warning, which an import should not add.
        path = bpy.path.abspath(self.filepath) if self.filepath else ""  # "//": the .blend's folder
        refusal = import_refusal(path)
        if refusal:
            self.report({"ERROR"}, refusal)
            return {"CANCELLED"}
        path = os.path.abspath(path)
        try:
            shape = run_file(path)
        except LumivexError as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        # The object keeps the file's text, so that the file written back over
        # itself keeps its other lines.
        text = settings_text_of_bytes(shape.settings)
        values = tuple(shape.values[s["key"]] for s in live.Table.settings)
        name = os.path.splitext(os.path.basename(path))[0] or "Lumivex shape"
        new_shape(context, shape, values, name, operator=self, source_text=text, source_path=path)
        report_shape(self, shape)
        return {"FINISHED"}


def import_refusal(path):
    """Why path is no settings file to import (None when it may be one),
    learnt without opening it: the file is read by lumivex_mesh alone."""
    if not path:
        return "no settings file chosen"
    try:
        kind = os.stat(path).st_mode
    except OSError as error:
        return f"cannot import {path}: {error.strerror}"
    if not stat.S_ISREG(kind):
        what = "a folder" if stat.S_ISDIR(kind) else "not a regular file"
        return f"cannot import {path}: it is {what}, not a settings file"
    return None


def menu_add(self, context):
    self.layout.operator("mesh.primitive_lumivex_add", text="Lumivex shape", icon="MESH_ICOSPHERE")


def menu_import(self, context):
    self.layout.operator(IMPORT_MESH_OT_lumivex.bl_idname, text="Lumivex settings (.ini)")


classes = []


def register():
    readme = os.path.join(HERE, "README.md")
    # Installed as an extension, Blender reads blender_manifest.toml and takes bl_info away.
    info = globals().get("bl_info")
    if info is not None and os.path.isfile(readme):
        info["doc_url"] = pathlib.Path(readme).as_uri() + "#blender"
    if _bundle_error is not None:
        print(f"Lumivex: {_bundle_error}")
        raise RuntimeError(_bundle_error)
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
    if _bundle_error is not None:
        return
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    bpy.types.VIEW3D_MT_mesh_add.remove(menu_add)
    exporters.unregister()
    panel.unregister()
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
    classes.clear()
    live.unregister()
