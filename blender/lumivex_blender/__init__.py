"""Lumivex shapes in Blender.

Runs the Lumivex plug-in the way every host does - loads the library, hands
PluginExecKV7 a settings path and a record of its own - and builds a mesh from
the finished record with lumivex-host's own run and record handling
(lumivex_mesh, a small C library shipped beside the plug-in): the same faces,
corner order, unit colours and notes as lumivex-host. library.py loads both
libraries (each checked against the zip's manifest and loaded from the very
bytes checked) and makes the one call; lumivex_mesh reads a settings file as
lumivex-host reads it and hands the plug-in a private copy of those bytes.
The operator's controls come from lumivex_mesh's settings table: each key's
kind chooses its control, and no key is named here.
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

import array
import os
import pathlib
import stat
import sys

import bpy
from bpy.props import BoolProperty, EnumProperty, IntProperty, StringProperty
from bpy_extras.io_utils import ImportHelper
from bpy_extras.object_utils import AddObjectHelper, object_data_add

# Each import of the add-on (enabling it again, or a new zip installed over
# it) reads library.py anew, never one kept from before.
sys.modules.pop(f"{__name__}.library", None)
from .library import LumivexError, presets, run_file, run_text, settings_table  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Custom properties: the settings text on the object, lumivex-host's notes
# on it, and the unit a material is the colour of.
SETTINGS_PROPERTY = "lumivex_settings"
NOTES_PROPERTY = "lumivex_notes"
UNIT_PROPERTY = "lumivex_unit"

# The most settings text kept on an object, in characters.
SETTINGS_TEXT_MAX = 1 << 20

def srgb_to_linear(c):
    """A display colour channel (as lumivex-host's pictures show it) in Blender's linear space."""
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def unit_material(unit, name, colour):
    """The material of a unit: one made here before for that unit, or a new one."""
    for material in bpy.data.materials:
        if material.get(UNIT_PROPERTY) == unit and material.name.split(".")[0] == name:
            return material
    material = bpy.data.materials.new(name)
    material[UNIT_PROPERTY] = unit
    # Each panel is one face, seen from both sides: never hide its back.
    material.use_backface_culling = False
    linear = tuple(srgb_to_linear(c) for c in colour)
    material.diffuse_color = linear + (1.0,)
    material.use_nodes = True
    bsdf = material.node_tree.nodes.get("Principled BSDF")
    if bsdf is not None:
        bsdf.inputs["Base Color"].default_value = linear + (1.0,)
    return material


def build_mesh(shape, name):
    """A Blender mesh of the shape's faces, one material per placed unit. Each
    panel is one face, to be seen from both sides: lumivex_mesh gives each
    surface once, as lumivex-host's exports do."""
    mesh = bpy.data.meshes.new(name)
    faces = len(shape.face_units)
    mesh.vertices.add(len(shape.points) // 3)
    mesh.vertices.foreach_set("co", array.array("f", shape.points))
    mesh.loops.add(len(shape.corners))
    mesh.loops.foreach_set("vertex_index", shape.corners)
    mesh.polygons.add(faces)
    mesh.polygons.foreach_set("loop_start", array.array("i", range(0, 4 * faces, 4)))
    mesh.polygons.foreach_set("loop_total", array.array("i", [4]) * faces)

    # Materials: the placed units in order, then faces no unit took, if any.
    slots = list(shape.units)
    if -1 in shape.face_units:
        slots.append(-1)
    for unit in slots:
        mesh.materials.append(unit_material(unit, shape.names[unit], shape.colours[unit]))
    slot = {unit: i for i, unit in enumerate(slots)}
    materials = array.array("i", (slot[u] for u in shape.face_units))
    mesh.polygons.foreach_set("material_index", materials)
    mesh.update(calc_edges=True)
    return mesh


def add_shape(operator, context, run, name):
    """Runs the plug-in (run() gives the Shape), adds the object and reports
    lumivex-host's notes."""
    try:
        shape = run()
    except LumivexError as error:
        operator.report({"ERROR"}, str(error))
        return {"CANCELLED"}
    mesh = build_mesh(shape, name)
    obj = object_data_add(context, mesh, operator=operator if hasattr(operator, "align") else None)
    obj[SETTINGS_PROPERTY] = settings_text_of_bytes(shape.settings)
    obj[NOTES_PROPERTY] = "\n".join(shape.warnings + shape.notes)
    faces = len(shape.face_units)
    if faces:
        operator.report({"INFO"},
                        f"{plural(faces, 'face')}: each panel one face, seen from both sides")
    for line in shape.warnings + shape.notes:
        operator.report({"WARNING"}, line)
    return {"FINISHED"}


def settings_text_of(keys, values):
    """The settings file of the five values, keys as the plug-in reads them."""
    return "[Setup]\n" + "".join(f"{k}={v}\n" for k, v in zip(keys, values))


def property_name(key):
    """PanelDimension -> panel_dimension."""
    return "".join("_" + c.lower() if c.isupper() and i else c.lower() for i, c in enumerate(key))


def plural(count, word):
    """"1 unit", "3 units"."""
    return f"{count} {word}{'' if count == 1 else 's'}"


def shape_properties(keys, layouts):
    """The operator's properties, from the settings table: one per key, its
    control chosen by the key's kind."""
    props = {}
    for k in keys:
        key, default, meaning = k["key"], k["default"], k["meaning"]
        name = property_name(key)
        if k["kind"] == "preset":
            items = [(str(t), f"{t}: {plural(p['units'], 'unit')}",
                      f"{plural(p['units'], 'unit')} of radius {p['radius']}, {p['where']}")
                     for t, p in enumerate(layouts)]
            props[name] = EnumProperty(name=key, description=meaning, items=items,
                                       default=str(default))
        elif k["kind"] == "switch":
            props[name] = BoolProperty(name=key, description=meaning, default=bool(default))
        else:
            props[name] = IntProperty(name=key, description=meaning, default=default,
                                      min=k["min"], max=k["max"], soft_min=k["min"],
                                      soft_max=max(k["useful_max"], k["min"]))
    return props


class LumivexSettingsKeys:
    """The keys in the plug-in's order, filled at registration."""
    keys = []


def execute_add(self, context):
    keys = LumivexSettingsKeys.keys
    values = [int(getattr(self, property_name(key))) for key in keys]  # "3", True: numbers
    text = settings_text_of(keys, values).encode("ascii")
    return add_shape(self, context, lambda: run_text(text), "Lumivex shape")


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
        name = os.path.splitext(os.path.basename(path))[0] or "Lumivex shape"
        return add_shape(self, context, lambda: run_file(path), name)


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
        keys, layouts = settings_table(), presets()
    except LumivexError as error:
        # Nothing can run here: say why, and add nothing to the menus.
        print(f"Lumivex: {error}")
        raise RuntimeError(str(error)) from None
    LumivexSettingsKeys.keys = [k["key"] for k in keys]
    add = type("MESH_OT_primitive_lumivex_add", (bpy.types.Operator, AddObjectHelper), {
        "__doc__": "Add a shape made by the Lumivex plug-in from its five settings",
        "bl_idname": "mesh.primitive_lumivex_add",
        "bl_label": "Lumivex shape",
        "bl_options": {"REGISTER", "UNDO"},
        "__annotations__": shape_properties(keys, layouts),
        "execute": execute_add,
    })
    classes[:] = [add, IMPORT_MESH_OT_lumivex]
    for cls in classes:
        bpy.utils.register_class(cls)
    bpy.types.VIEW3D_MT_mesh_add.append(menu_add)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    bpy.types.VIEW3D_MT_mesh_add.remove(menu_add)
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
    classes.clear()
