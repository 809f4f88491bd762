# SPDX-License-Identifier: MIT
"""Live shapes: the settings on the object, the mesh rebuilt in place.

Every shape the add-on makes carries its settings in `Object.lumivex`, a
property group made from the plug-in's settings table (one property per key,
with the table's range, default, title and meaning). A change of a setting,
from the panel, a script or a keyframe, runs the plug-in again and puts the
new faces into the same mesh data-block: the object, its name, transform,
parent, modifiers and material slots stay as they are. A frame-change handler
(persistent, so it outlives loading a file) follows animated settings during
playback and rendering: on the main thread, or during a render started from
the interface on the render thread with the interface locked, as Blender's
API documentation asks of a handler that changes a mesh.
"""

import array
import threading
import time

import bmesh
import bpy
from bpy.app.handlers import persistent
from bpy.props import BoolProperty, EnumProperty, IntProperty, StringProperty

from lumivex import library

# Custom properties: the settings text and the notes of the last run on the
# object (kept from the first releases), the unit a material is the colour
# of, and on the mesh the unit each material slot holds.
SETTINGS_PROPERTY = "lumivex_settings"
NOTES_PROPERTY = "lumivex_notes"
UNIT_PROPERTY = "lumivex_unit"
SLOTS_PROPERTY = "lumivex_slots"

# A slot in the mesh's list that holds no unit (a material of the person's).
NOT_A_UNIT = -2


class Table:
    """The settings table and the presets, filled at registration."""
    settings = []  # dicts: key, kind, default, min, max, useful_max, title, meaning
    presets = []   # (units, radius, where) of PanelType 0, 1, ...


def property_name(key):
    """PanelDimension -> panel_dimension."""
    return "".join("_" + c.lower() if c.isupper() and i else c.lower() for i, c in enumerate(key))


def plural(count, word):
    """"1 unit", "3 units"."""
    return f"{count} {word}{'' if count == 1 else 's'}"


def load_table():
    """The settings table (dicts) and the presets as (units, radius, where)."""
    Table.settings = [dict(s) for s in library.settings_table()]
    Table.presets = [(p["units"], p["radius"], p["where"]) for p in library.presets()]
    return Table.settings, Table.presets


def title_of(setting):
    """The table's title, first letter raised."""
    title = setting.get("title") or setting["key"]
    return title[:1].upper() + title[1:]


def no_preset_value():
    """The number the "no preset" item stands for: the first one past the presets."""
    return len(Table.presets)


def preset_items():
    """The enum items of the preset property: each preset, then none."""
    items = [(str(t), f"{t}: {plural(units, 'unit')}",
              f"{plural(units, 'unit')} of radius {radius}, {where}", t)
             for t, (units, radius, where) in enumerate(Table.presets)]
    none = no_preset_value()
    items.append((str(none), "No preset", "any other number: no unit is placed", none))
    return items


def setting_properties(update=None, with_none=False):
    """One Blender property per key of the settings table (the operator's and
    the object's): presets an enum, bounded numbers an integer with the
    table's range and its useful end as the slider's, switches a check box."""
    props = {}
    for s in Table.settings:
        common = {"name": title_of(s), "description": s["meaning"]}
        if update is not None:
            common["update"] = update
        if s["kind"] == "preset":
            items = preset_items()
            if not with_none:
                items = [i[:3] for i in items[:-1]]
            props[property_name(s["key"])] = EnumProperty(items=items, default=str(s["default"]),
                                                          **common)
        elif s["kind"] == "switch":
            props[property_name(s["key"])] = BoolProperty(default=bool(s["default"]), **common)
        else:
            props[property_name(s["key"])] = IntProperty(
                default=s["default"], min=s["min"], max=s["max"], soft_min=s["min"],
                soft_max=max(min(s["useful_max"], s["max"]), s["min"]), **common)
    return props


def values_of(group):
    """The numbers the properties of group (an operator's or an object's) stand for."""
    return tuple(int(getattr(group, property_name(s["key"]))) for s in Table.settings)


def set_values(group, values):
    """Puts numbers into the properties of group; a preset number that is none
    becomes the "no preset" item, which places no unit either."""
    for s, v in zip(Table.settings, values):
        name = property_name(s["key"])
        if s["kind"] == "preset":
            setattr(group, name, str(v if 0 <= v < len(Table.presets) else no_preset_value()))
        elif s["kind"] == "switch":
            setattr(group, name, v != 0)
        else:
            setattr(group, name, max(s["min"], min(s["max"], v)))


def values_from_names(**settings):
    """The defaults, with the named properties replaced (a preset as a number
    or as the enum's string, a switch as a bool or a number); TypeError for a
    name that is no setting, ValueError for a number the setting does not
    accept (the plug-in would use its default instead)."""
    names = {property_name(s["key"]): i for i, s in enumerate(Table.settings)}
    values = [s["default"] for s in Table.settings]
    for name, value in settings.items():
        if name not in names:
            raise TypeError(f"no setting {name!r}; the settings are {', '.join(names)}")
        s = Table.settings[names[name]]
        number = int(value)
        if not s["min"] <= number <= s["max"]:
            raise ValueError(f"{name}={number} is out of range ({s['min']} to {s['max']})")
        values[names[name]] = number
    return tuple(values)


def settings_text(values):
    """The settings file of the values: section [Setup], keys as the plug-in reads them."""
    return "[Setup]\n" + "".join(f"{s['key']}={v}\n" for s, v in zip(Table.settings, values))


def run(values):
    """The Shape of the values."""
    return library.run_text(settings_text(values).encode("ascii"))


# --- the mesh ---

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


def slot_units(mesh):
    """The unit each material slot of mesh holds (NOT_A_UNIT for a slot of
    the person's): kept on the mesh, so that a material put in a unit's slot
    stays that unit's; slots added since are read from their materials."""
    kept = list(mesh.get(SLOTS_PROPERTY, []))[:len(mesh.materials)]
    for material in mesh.materials[len(kept):]:
        unit = material.get(UNIT_PROPERTY) if material is not None else None
        kept.append(unit if isinstance(unit, int) and unit not in kept else NOT_A_UNIT)
    return kept


def shared_users(mesh):
    """How many objects besides one show mesh (a linked duplicate's, or a
    plain object's made on it); a fake user is no object."""
    return max(0, mesh.users - (1 if mesh.use_fake_user else 0) - 1)


def fill_geometry(mesh, shape, material_indexes):
    """Puts the shape's points and faces into an empty mesh, every face flat:
    new faces are smooth unless marked sharp on Blender 4.1 and later, and
    neighbouring panels share points, so smooth normals would blend across
    the fins."""
    faces = len(shape.face_units)
    mesh.vertices.add(len(shape.points) // 3)
    mesh.vertices.foreach_set("co", array.array("f", shape.points))
    corners = shape.corners
    if -1 in corners:  # a triangle's fourth corner
        totals = array.array("i", (4 - (corners[4 * f + 3] < 0) for f in range(faces)))
        corners = array.array("i", (c for c in corners if c >= 0))
    else:
        totals = array.array("i", [4]) * faces
    starts = array.array("i", [0]) * faces
    for f in range(1, faces):
        starts[f] = starts[f - 1] + totals[f - 1]
    mesh.loops.add(len(corners))
    mesh.loops.foreach_set("vertex_index", corners)
    mesh.polygons.add(faces)
    mesh.polygons.foreach_set("loop_start", starts)
    mesh.polygons.foreach_set("loop_total", totals)
    mesh.polygons.foreach_set("material_index", material_indexes)
    mesh.polygons.foreach_set("use_smooth", [False] * faces)
    mesh.update(calc_edges=True)


def write_mesh(mesh, shape):
    """Puts the shape's faces into mesh in place: its geometry replaced, its
    material slots kept, a slot added (with the unit's material, made once)
    for a unit no slot holds yet. Each panel is one face, to be seen from
    both sides, as in lumivex-host's exports. A mesh in Edit Mode gets the
    faces in the mesh being edited, which Blender writes back when Object
    Mode returns."""
    # Slots: the placed units in order, then faces no unit took, if any.
    units = list(shape.units) + ([-1] if -1 in shape.face_units else [])
    slots = slot_units(mesh)
    for unit in units:
        if unit not in slots:
            mesh.materials.append(unit_material(unit, shape.names[unit], shape.colours[unit]))
            slots.append(unit)
    mesh[SLOTS_PROPERTY] = slots
    slot = {unit: slots.index(unit) for unit in units}
    indexes = array.array("i", (slot[u] for u in shape.face_units))
    if not mesh.is_editmode:
        mesh.clear_geometry()
        fill_geometry(mesh, shape, indexes)
        return
    made = bpy.data.meshes.new("lumivex-edit")
    try:
        fill_geometry(made, shape, indexes)
        edited = bmesh.from_edit_mesh(mesh)
        edited.clear()
        edited.from_mesh(made)
        bmesh.update_edit_mesh(mesh)
    finally:
        bpy.data.meshes.remove(made)


def values_key(values):
    return ",".join(str(v) for v in values)


def record_run(obj, shape, text, more=()):
    """The last run's words (and more of the add-on's) and settings text on the object."""
    words = "\n".join(shape.warnings + shape.notes + list(more))
    obj.lumivex["notes"] = words  # item access: no update of the object
    obj[NOTES_PROPERTY] = words
    obj[SETTINGS_PROPERTY] = text


def shared_refusal(obj):
    """Why a change of obj's settings cannot reach its mesh now (None when it
    can): a mesh shared with other objects gets a copy of its own on a
    change, which Edit Mode does not allow."""
    others = shared_users(obj.data)
    if others and obj.data.is_editmode:
        return (f"leave Edit Mode to change the settings: the mesh is shared with "
                f"{plural(others, 'other object')}, and a change gives this shape a mesh of "
                "its own")
    return None


def restore_built(settings):
    """Puts the values last built back into the settings, without an update."""
    built = settings.get("built", "")
    try:
        values = [int(v) for v in built.split(",")]
    except ValueError:
        return
    for s, v in zip(Table.settings, values):
        settings[property_name(s["key"])] = int(v != 0) if s["kind"] == "switch" else v


def rebuild(obj, values=None):
    """Runs the plug-in on the object's settings (or values) and puts the
    faces into its mesh; False, with the reason in the notes, when it cannot
    run. A mesh other objects show too (a linked duplicate) is first copied,
    so that each object's settings describe the mesh it shows."""
    settings = obj.lumivex
    values = values_of(settings) if values is None else values
    refusal = shared_refusal(obj)
    if refusal:
        restore_built(settings)
        settings["notes"] = f"not changed: {refusal}"
        return False
    try:
        shape = run(values)
    except library.LumivexError as error:
        settings["notes"] = f"cannot run the plug-in: {error}"
        return False
    more = []
    others = shared_users(obj.data)
    if others:
        obj.data = obj.data.copy()
        more.append(f"the mesh was shared with {plural(others, 'other object')} (a linked "
                    f"duplicate): this shape now has a mesh of its own, {obj.data.name}, "
                    "and the others keep theirs")
    write_mesh(obj.data, shape)
    record_run(obj, shape, settings_text(values), more)
    settings["built"] = values_key(values)
    return True


def on_change(group, context):
    """A setting changed (panel, script, undo-free edit): rebuild in place."""
    obj = group.id_data
    if isinstance(obj, bpy.types.Object) and obj.type == "MESH" and group.live:
        rebuild(obj)


def make_live(obj, values, source_text=None, source_path=None):
    """Puts values into the object's settings and marks it live, without a
    rebuild (the caller built the mesh)."""
    settings = obj.lumivex
    settings.live = False
    set_values(settings, values)
    if source_text is not None:
        settings["source_text"] = source_text
        settings["source_path"] = source_path or ""
    settings["built"] = values_key(values_of(settings))
    settings.live = True


# --- following the frame ---

def on_main_thread():
    return threading.current_thread() is threading.main_thread()


@persistent
def follow_frame(scene, depsgraph=None):
    """After a frame change (playback, scrubbing, each frame of a render):
    every live shape of the scene whose animated settings changed is rebuilt.
    A render from the interface runs its frames on a render thread: there the
    shapes follow only when the scene locks the interface while rendering
    (Render > Lock Interface, which the add-on turns on with a shape), so that
    nothing else touches the data meanwhile."""
    if not on_main_thread() and not scene.render.use_lock_interface:
        return
    for obj in scene.objects:
        if obj.type != "MESH" or not obj.lumivex.live:
            continue
        shown = obj.evaluated_get(depsgraph) if depsgraph is not None else obj
        values = values_of(shown.lumivex)
        if obj.lumivex.get("built") != values_key(values):
            rebuild(obj, values)


@persistent
def lock_on_load(_):
    """A file with live shapes renders its frames with the interface locked."""
    for scene in bpy.data.scenes:
        if any(o.type == "MESH" and o.lumivex.live for o in scene.objects):
            scene.render.use_lock_interface = True


# --- nothing drawn ---

# values key -> {key: ([positions that draw nothing], positions)}, whole or in part
_empty_cache = {}
# values key -> {key: ([positions so far that draw nothing], next position)}
_empty_partial = {}


def empty_positions(values, budget=None):
    """For each bounded setting, the positions of its slider (its minimum to
    its useful end) at which nothing would be drawn, the others as they are:
    {key: ([values], positions)}. A run per position, kept for the values.
    With budget (seconds), stops once that is spent and goes on from there at
    the next call: returns (found, done)."""
    key = values_key(values)
    found = _empty_cache.setdefault(key, {})
    partial = _empty_partial.setdefault(key, {})
    start = time.perf_counter()
    out_of_time, ran = False, 0
    for i, s in enumerate(Table.settings):
        if s["kind"] != "bounded" or s["key"] in found:
            continue
        low, high = s["min"], max(s["min"], min(s["max"], s["useful_max"]))
        empty, v = partial.get(s["key"], ([], low))
        while v <= high:
            if budget is not None and ran and time.perf_counter() - start > budget:
                out_of_time = True
                break
            probe = values[:i] + (v,) + values[i + 1:]
            try:
                if len(run(probe).face_units) == 0:
                    empty.append(v)
            except library.LumivexError:
                return (found, True) if budget is not None else found
            v += 1
            ran += 1
        partial[s["key"]] = (empty, v)
        if out_of_time:
            break
        found[s["key"]] = (empty, high - low + 1)
    done = not out_of_time
    if done:
        _empty_partial.pop(key, None)
    if len(_empty_cache) > 64:
        _empty_cache.clear()
        _empty_partial.clear()
        _empty_cache[key] = found
    return (found, done) if budget is not None else found


def ranges(values):
    """[0, 1, 2, 3, 7, 9, 10] -> "0-3, 7, 9-10" (with an en dash)."""
    parts, i = [], 0
    while i < len(values):
        j = i
        while j + 1 < len(values) and values[j + 1] == values[j] + 1:
            j += 1
        parts.append(str(values[i]) if i == j else f"{values[i]}\u2013{values[j]}")
        i = j + 1
    return ", ".join(parts)


def empty_hint(found, key):
    """The studio's words: "nothing is drawn at 0, 17-64", or "" when every
    position draws something or none does (the notes say why)."""
    empty, total = found.get(key, ([], 0))
    return f"nothing is drawn at {ranges(empty)}" if 0 < len(empty) < total else ""


# --- registration ---

property_group = None


def register():
    """The object's property group and the frame handlers."""
    global property_group
    annotations = setting_properties(update=on_change, with_none=True)
    annotations.update({
        "live": BoolProperty(name="Live", description="The mesh follows these settings",
                             default=False, options=set()),
        "notes": StringProperty(name="Notes", description="The last run's notes and mistakes",
                                options=set()),
        "built": StringProperty(options={"HIDDEN"}),
        "source_text": StringProperty(
            name="Imported text", description="The settings file this shape was imported from",
            options=set()),
        "source_path": StringProperty(name="Imported from", subtype="FILE_PATH", options=set()),
    })
    property_group = type("LumivexObjectSettings", (bpy.types.PropertyGroup,), {
        "__doc__": "The Lumivex settings of a shape: a change rebuilds its mesh in place",
        "__annotations__": annotations,
    })
    bpy.utils.register_class(property_group)
    bpy.types.Object.lumivex = bpy.props.PointerProperty(type=property_group)
    remove_handlers()
    bpy.app.handlers.frame_change_post.append(follow_frame)
    bpy.app.handlers.load_post.append(lock_on_load)


def remove_handlers():
    """This module's handlers, also those of an earlier load of it."""
    for handlers in (bpy.app.handlers.frame_change_post, bpy.app.handlers.load_post):
        for fn in [f for f in handlers if getattr(f, "__module__", "") == __name__]:
            handlers.remove(fn)


def unregister():
    global property_group
    remove_handlers()
    _empty_cache.clear()
    _empty_partial.clear()
    if property_group is not None:
        del bpy.types.Object.lumivex
        bpy.utils.unregister_class(property_group)
        property_group = None
