"""Live shapes in a real Blender, headless, held against lumivex-host: the
settings on the object, rebuilds in place, keyframes followed in playback
and in a render, a file saved and reopened in another Blender, the settings
and print exporters, and the rebuild time.

    blender --background --factory-startup --python-exit-code 1 \
        --python tests/blender/test_live.py -- ZIP LUMIVEX_HOST VERSION [MODULE]

BLENDER_USER_CONFIG and BLENDER_USER_SCRIPTS name a temporary profile
(scripts/blender-test.sh makes one); the zip is installed there. Every failed
check is printed; the script ends Blender with status 1 when any failed.
"""

import array
import json
import math
import os
import stat
import statistics
import subprocess
import sys
import tempfile
import time
import traceback

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_files import read_obj  # noqa: E402

ARGS = sys.argv[sys.argv.index("--") + 1:]
ZIP, HOST, VERSION = ARGS[:3]
# The add-on's module: lumivex_blender installed from bl_info (Blender 3.4),
# bl_ext.user_default.lumivex installed as an extension (4.2 and later),
# which scripts/blender-test.sh installs before the test.
MODULE = ARGS[3] if len(ARGS) > 3 else "lumivex_blender"
EXTENSION = MODULE.startswith("bl_ext.")
KEYS = ["PanelType", "PanelDimension", "PanelCount", "PanelHeight", "PanelTwisted"]
NAMES = ["panel_type", "panel_dimension", "panel_count", "panel_height", "panel_twisted"]
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                       "shape.ini")

# A coordinate of a Blender mesh is the plug-in's double rounded to single precision.
TOLERANCE = 2.0 ** -23

# The rebuild of PanelDimension 3, PanelCount 10 aims at 16 ms (median); only
# a ceiling far above that is asserted on a shared machine.
REBUILD_CEILING = 0.5

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}")
    return condition


def settings_file(path, values):
    with open(path, "w", encoding="ascii") as f:
        f.write("[Setup]\n" + "".join(f"{k}={v}\n" for k, v in zip(KEYS, values)))
    return path


def host_faces(settings_path, work):
    """lumivex-host's faces for a settings file: {unit name: [four (x, y, z)]}."""
    obj = os.path.join(work, "host.obj")
    run = subprocess.run([HOST, settings_path, "--obj", obj, "--quiet"], capture_output=True)
    if run.returncode == 5:  # a shape without a face with area: nothing exported
        return {}
    run.check_returncode()
    faces = read_obj(obj)
    return {g: f for g, f in faces.items() if f}


def mesh_faces(obj):
    """The object's faces by unit name, read through the unit each slot holds
    (so that a material of one's own in a unit's slot still counts as that unit)."""
    mesh = obj.data
    slots = list(mesh["lumivex_slots"])
    name = {-1: "no-unit"}
    faces = {}
    for polygon in mesh.polygons:
        unit = slots[polygon.material_index]
        key = name.get(unit, f"unit-{unit}")
        faces.setdefault(key, []).append(
            [tuple(mesh.vertices[mesh.loops[i].vertex_index].co)
             for i in range(polygon.loop_start, polygon.loop_start + polygon.loop_total)])
    return faces


def same_as_host(faces, values, work, label):
    """faces (as mesh_faces gives them) are lumivex-host's for values: the same
    units, faces in order and corners within single precision."""
    expected = host_faces(settings_file(os.path.join(work, "host.ini"), values), work)
    if not check(sorted(faces) == sorted(expected),
                 f"{label}: units {sorted(faces)}, lumivex-host has {sorted(expected)}"):
        return False
    for unit, want in expected.items():
        got = faces[unit]
        if not check(len(got) == len(want), f"{label}: {unit} has {len(got)} faces, "
                     f"lumivex-host {len(want)}"):
            return False
        worst = max((abs(p - q) for fa, fb in zip(got, want) for ca, cb in zip(fa, fb)
                     for p, q in zip(ca, cb)), default=0.0)
        if not check(worst <= TOLERANCE, f"{label}: {unit} corners differ by {worst}"):
            return False
    return True


def values_of(obj):
    return tuple(int(getattr(obj.lumivex, n)) for n in NAMES)


def label_of(values):
    return " ".join(f"{k}={v}" for k, v in zip(KEYS, values))


def add(**settings):
    return sys.modules[MODULE].add_shape(bpy.context, **settings)


def blender(work, script, *args, blend=None, tail=()):
    """Runs a new headless Blender on script (Python text), in the same
    profile, and returns its output; the script ends it with status 1 on a
    failed assertion."""
    path = os.path.join(work, "child.py")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    command = ["blender", "--background", "--factory-startup", "--python-exit-code", "1"]
    command += ([blend] if blend else []) + ["--python", path] + list(tail) + ["--", *args]
    run = subprocess.run(command, capture_output=True, text=True, timeout=600)
    check(run.returncode == 0, f"child Blender failed ({run.returncode}):\n{run.stdout[-3000:]}\n"
          f"{run.stderr[-3000:]}")
    return run.stdout


def test_install():
    if not EXTENSION:  # an extension is installed before the test, as Blender 4.2+ installs it
        bpy.ops.preferences.addon_install(filepath=ZIP)
    bpy.ops.preferences.addon_enable(module=MODULE)
    rna = bpy.types.Object.bl_rna.properties
    check("lumivex" in rna, "Object has no lumivex property group")
    group = rna["lumivex"].fixed_type.bl_rna.properties
    mod = sys.modules[MODULE]
    table = {s["key"]: s for s in mod.live.Table.settings}
    check(sorted(table) == sorted(KEYS), f"the table's keys {sorted(table)}")
    for key, name in zip(KEYS, NAMES):
        if not check(name in group, f"no property {name}"):
            continue
        prop = group[name]
        check(prop.is_animatable, f"{name} cannot be keyframed")
        check(prop.description == table[key]["meaning"], f"{name}'s description {prop.description}")
        if prop.type == "INT":
            check((prop.hard_min, prop.hard_max) == (table[key]["min"], table[key]["max"]),
                  f"{name} takes {prop.hard_min}..{prop.hard_max}")
            check(prop.soft_max == min(table[key]["max"], table[key]["useful_max"]),
                  f"{name}'s slider ends at {prop.soft_max}")
    for cls in ("EXPORT_MESH_OT_lumivex", "EXPORT_MESH_OT_lumivex_print", "OBJECT_PT_lumivex",
                "VIEW3D_PT_lumivex"):
        check(hasattr(bpy.types, cls), f"no {cls}")


def test_rebuild_in_place(work):
    """A change rebuilds the same mesh in place: object, mesh, name,
    transform, parent, modifiers and material slots stay; the faces are
    lumivex-host's; unit materials are made once."""
    obj = add(panel_type=1)
    mesh = obj.data
    obj.name = "My shape"
    obj.location = (1.0, -2.0, 0.5)
    obj.rotation_euler = (0.0, 0.3, math.pi / 3)
    obj.scale = (2.0, 2.0, 1.0)
    parent = bpy.data.objects.new("Holder", None)
    bpy.context.collection.objects.link(parent)
    obj.parent = parent
    obj.modifiers.new("Thick", "SOLIDIFY").thickness = 0.05
    obj.modifiers.new("Bevel", "BEVEL")
    mine = bpy.data.materials.new("Mine")
    mine_too = bpy.data.materials.new("Mine too")
    obj.data.materials.append(mine)          # a slot of one's own
    obj.data.materials[0] = mine_too         # one's own material for unit 0
    world = obj.matrix_world.copy()
    units_made = len([m for m in bpy.data.materials if "lumivex_unit" in m])

    steps = [dict(panel_count=12), dict(panel_type="6"), dict(panel_twisted=True),
             dict(panel_dimension=3, panel_count=5), dict(panel_type="0"),
             dict(panel_height=3), dict(panel_count=40)]
    for step in steps:
        for name, value in step.items():
            setattr(obj.lumivex, name, value)
        label = f"after {step}"
        check(bpy.data.objects.get("My shape") is obj and obj.data is mesh and
              mesh.name == "Lumivex shape", f"{label}: another object or mesh")
        same_as_host(mesh_faces(obj), values_of(obj), work, label)
        check([m.type for m in obj.modifiers] == ["SOLIDIFY", "BEVEL"] and
              abs(obj.modifiers["Thick"].thickness - 0.05) < 1e-7,
              f"{label}: modifiers {[m.name for m in obj.modifiers]}")
        moved = max(abs(a - b) for ra, rb in zip(obj.matrix_world, world) for a, b in zip(ra, rb))
        check(obj.parent is parent and moved < 1e-6, f"{label}: transform or parent changed")
        check(obj.data.materials[0] is mine_too and obj.data.materials[2] is mine,
              f"{label}: slots {[m.name for m in obj.data.materials]}")
        notes = obj.lumivex.notes
        check(notes == obj["lumivex_notes"], f"{label}: notes differ")
        smooth = sum(p.use_smooth for p in mesh.polygons)
        check(smooth == 0, f"{label}: {smooth} of {len(mesh.polygons)} faces are smooth")
    check(obj.lumivex.panel_count == 40 and "no unit placed" in obj.lumivex.notes,
          f"PanelCount 40 with PanelDimension 3: notes {obj.lumivex.notes!r}")
    made = sorted(m.name for m in bpy.data.materials if "lumivex_unit" in m)
    check(len(made) >= units_made and
          set(made) <= {"unit-0", "unit-1", "unit-2", "unit-3", "no-unit"},
          f"unit materials piled up: {made}")
    # The same after many more rebuilds: nothing piles up.
    before = (len(bpy.data.materials), len(bpy.data.meshes), len(bpy.data.objects))
    for count in range(1, 20):
        obj.lumivex.panel_count = count
    check((len(bpy.data.materials), len(bpy.data.meshes), len(bpy.data.objects)) == before,
          "rebuilds added materials, meshes or objects")
    bpy.data.objects.remove(obj)
    bpy.data.objects.remove(parent)


def test_rebuild_refused():
    """When the plug-in cannot run, a change leaves the mesh as it was and the
    panel's notes say why; the next change that can run rebuilds."""
    live = sys.modules[MODULE].live
    obj = add(panel_type=2)
    faces = len(obj.data.polygons)
    real = live.library.run_text

    def refuse(*args, **kwargs):
        raise live.library.LumivexError("the library is gone")
    live.library.run_text = refuse
    try:
        obj.lumivex.panel_count = 3
    finally:
        live.library.run_text = real
    check(len(obj.data.polygons) == faces, "a refused run changed the mesh")
    check(obj.lumivex.notes == "cannot run the plug-in: the library is gone",
          f"notes after a refused run: {obj.lumivex.notes!r}")
    obj.lumivex.panel_count = 4
    check(len(obj.data.polygons) != faces and not obj.lumivex.notes.startswith("cannot"),
          "the next change was not rebuilt")
    bpy.data.objects.remove(obj)


def agrees(obj, work, label):
    """The object's mesh is lumivex-host's for the object's own settings."""
    return same_as_host(mesh_faces(obj), values_of(obj), work, f"{label}: {obj.name}")


def test_linked_duplicates(work):
    """Two objects on one mesh (Alt+D): a change on either leaves each
    object's settings describing the mesh it shows; the changed one gets a
    mesh of its own, with a note, and the next change rebuilds it in place."""
    for changed in (0, 1):
        first = add(panel_type=1)
        second = first.copy()  # a linked duplicate: the same mesh
        bpy.context.collection.objects.link(second)
        pair = (first, second)
        label = f"linked duplicates, object {changed + 1} changed"
        check(first.data is second.data and second.lumivex.live, f"{label}: not linked")
        pair[changed].lumivex.panel_type = "3"
        for obj in pair:
            agrees(obj, work, label)
        check(first.data is not second.data and pair[1 - changed].data.users == 1,
              f"{label}: the mesh is still shared")
        check("shared with 1 other object" in pair[changed].lumivex.notes,
              f"{label}: notes {pair[changed].lumivex.notes!r}")
        mesh = pair[changed].data
        pair[changed].lumivex.panel_count = 5
        pair[1 - changed].lumivex.panel_twisted = True
        check(pair[changed].data is mesh, f"{label}: a mesh of its own was copied again")
        for obj in pair:
            agrees(obj, work, f"{label}, then both")
            check(not any(p.use_smooth for p in obj.data.polygons), f"{label}: smooth faces")
        for obj in pair:
            bpy.data.objects.remove(obj)


def in_mode(obj, mode):
    bpy.context.view_layer.objects.active = obj
    for other in bpy.context.view_layer.objects:
        other.select_set(other is obj)
    bpy.ops.object.mode_set(mode=mode)


def test_edit_mode(work):
    """A change made in Edit Mode is in the mesh when Object Mode is back
    (the mesh being edited gets the faces). On a mesh shared with another
    object it is refused: the settings stay those of the mesh, and the
    notes and the panel say why."""
    mod = sys.modules[MODULE]
    obj = add(panel_type=2)
    in_mode(obj, "EDIT")
    obj.lumivex.panel_count = 5
    obj.lumivex.panel_twisted = True
    check(obj.lumivex.notes == obj["lumivex_notes"] and "cannot" not in obj.lumivex.notes,
          f"Edit Mode: notes {obj.lumivex.notes!r}")
    in_mode(obj, "OBJECT")
    check(values_of(obj) == (2, 1, 5, 2, 1), f"Edit Mode: values {values_of(obj)}")
    agrees(obj, work, "changed in Edit Mode")
    check(not any(p.use_smooth for p in obj.data.polygons), "Edit Mode: smooth faces")
    obj.lumivex.panel_type = "4"
    agrees(obj, work, "changed after Edit Mode")

    other = obj.copy()
    bpy.context.collection.objects.link(other)
    in_mode(obj, "EDIT")
    faces = len(obj.data.polygons)
    obj.lumivex.panel_count = 9
    obj.lumivex.panel_type = "6"
    check(values_of(obj) == (4, 1, 5, 2, 1), f"Edit Mode, shared mesh: values {values_of(obj)}")
    check(obj.lumivex.notes.startswith("not changed: leave Edit Mode"),
          f"Edit Mode, shared mesh: notes {obj.lumivex.notes!r}")
    labels = []
    mod.panel.draw_settings(Layout(labels), obj, width=2000)
    check("Leave Edit Mode to change the settings" in " ".join(labels),
          f"the panel does not say why: {labels}")
    in_mode(obj, "OBJECT")
    check(len(obj.data.polygons) == faces and obj.data is other.data,
          "Edit Mode, shared mesh: the mesh changed")
    for shown in (obj, other):
        agrees(shown, work, "refused in Edit Mode")
    obj.lumivex.panel_count = 9
    for shown in (obj, other):
        agrees(shown, work, "changed after the refusal")
    bpy.data.objects.remove(other)
    bpy.data.objects.remove(obj)


def test_triangle_faces():
    """A face whose fourth corner is -1 (a triangle in the mesh's one
    encoding) becomes a face of three corners, the faces after it keeping
    their own corners."""
    live = sys.modules[MODULE].live

    class Shape:
        points = array.array("d", [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0])
        corners = array.array("i", [0, 1, 2, 3, 1, 4, 2, -1, 4, 5, 2, 1])
        face_units = array.array("i", [0, 0, 0])
        units = [0]
        names = {0: "unit-0", -1: "no-unit"}
        colours = {0: (1.0, 0.0, 0.0), -1: (0.5, 0.5, 0.5)}

    mesh = bpy.data.meshes.new("Triangles")
    live.write_mesh(mesh, Shape)
    faces = [list(p.vertices) for p in mesh.polygons]
    check(faces == [[0, 1, 2, 3], [1, 4, 2], [4, 5, 2, 1]], f"faces with a triangle: {faces}")
    bpy.data.meshes.remove(mesh)


def test_add_shape(work):
    """The scripting function: a preset as a number or the enum's string, a
    switch as a bool or a number; a name that is no setting is refused."""
    cases = [dict(panel_type=4, panel_count=6), dict(panel_type="4", panel_count=6),
             dict(panel_type=2, panel_twisted=1, panel_height=1),
             dict(panel_type="2", panel_twisted=True, panel_height=1), dict()]
    for settings in cases:
        obj = add(**settings)
        values = tuple(int(settings.get(n, d)) for n, d in zip(NAMES, (0, 1, 8, 2, 0)))
        check(values_of(obj) == values, f"add_shape({settings}) gave {values_of(obj)}")
        check(obj.lumivex.live and bpy.context.active_object is obj, f"{settings}: not live")
        same_as_host(mesh_faces(obj), values, work, f"add_shape({settings})")
        bpy.data.objects.remove(obj)
    refused = [(dict(panel_kind=3), TypeError, "panel_kind"),
               (dict(panel_dimension=4), ValueError, "panel_dimension=4 is out of range"),
               (dict(panel_height=0), ValueError, "panel_height=0 is out of range")]
    for settings, kind, words in refused:
        objects = len(bpy.data.objects)
        try:
            add(**settings)
            check(False, f"add_shape took {settings}")
        except kind as error:
            check(words in str(error), f"add_shape({settings}): the error says {error}")
        check(len(bpy.data.objects) == objects, f"add_shape({settings}) added an object")
    # The operator gives a live object too.
    bpy.ops.mesh.primitive_lumivex_add(panel_type="3", panel_count=7)
    obj = bpy.context.active_object
    check(obj.lumivex.live and values_of(obj) == (3, 1, 7, 2, 0), f"operator: {values_of(obj)}")
    obj.lumivex.panel_count = 9
    same_as_host(mesh_faces(obj), (3, 1, 9, 2, 0), work, "operator's shape changed")
    bpy.data.objects.remove(obj)


def test_undo_redo(work):
    wm = bpy.context.window_manager
    obj = add(panel_type=1)
    name = obj.name
    window = wm.windows[0]
    with bpy.context.temp_override(window=window, screen=window.screen):
        bpy.ops.ed.undo_push(message="shape added")
        obj.lumivex.panel_count = 12
        bpy.ops.ed.undo_push(message="PanelCount 12")
        bpy.ops.ed.undo()
        obj = bpy.data.objects[name]
        check(obj.lumivex.panel_count == 8, f"undo: PanelCount {obj.lumivex.panel_count}")
        same_as_host(mesh_faces(obj), (1, 1, 8, 2, 0), work, "undo")
        bpy.ops.ed.redo()
        obj = bpy.data.objects[name]
        check(obj.lumivex.panel_count == 12, f"redo: PanelCount {obj.lumivex.panel_count}")
        same_as_host(mesh_faces(obj), (1, 1, 12, 2, 0), work, "redo")
        # A change after the undo is still rebuilt.
        obj.lumivex.panel_twisted = True
        same_as_host(mesh_faces(obj), (1, 1, 12, 2, 1), work, "a change after undo and redo")
    bpy.data.objects.remove(obj)


def keyframed_scene(work):
    """A scene of its own with a shape whose PanelCount is 4 at frame 1 and 16
    at frame 10, a camera and a white world, set for a tiny Cycles render."""
    scene = bpy.data.scenes.new("Keyframes")
    bpy.context.window.scene = scene
    obj = add(panel_type=0)
    obj.lumivex.panel_count = 4
    obj.keyframe_insert("lumivex.panel_count", frame=1)
    obj.lumivex.panel_count = 16
    obj.keyframe_insert("lumivex.panel_count", frame=10)
    scene.frame_start, scene.frame_end, scene.frame_step = 1, 10, 9
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 1
    scene.cycles.use_denoising = False
    scene.render.resolution_x, scene.render.resolution_y = 48, 36
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = "PNG"
    scene.render.filepath = os.path.join(work, "frame-####")
    world = bpy.data.worlds.new("White")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    scene.world = world
    camera = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
    camera.location = (0.0, -1.0, 3.6)
    camera.rotation_euler = (-camera.location).to_track_quat("-Z", "Y").to_euler()
    scene.collection.objects.link(camera)
    scene.camera = camera
    return scene, obj


def test_keyframes(work):
    """Every setting can be keyframed; the mesh follows the frame: at each
    frame the faces are lumivex-host's for the value the keyframes give."""
    scene, obj = keyframed_scene(work)
    for name in NAMES:
        check(obj.keyframe_insert(f"lumivex.{name}", frame=20), f"{name} takes no keyframe")
    curves = obj.animation_data.action.fcurves
    for curve in [c for c in curves if c.data_path != "lumivex.panel_count"]:
        curves.remove(curve)
    seen = set()
    for frame in (1, 4, 7, 10, 1):
        scene.frame_set(frame)
        want = round(curves.find("lumivex.panel_count").evaluate(frame))
        check(obj.lumivex.panel_count == want, f"frame {frame}: PanelCount "
              f"{obj.lumivex.panel_count}, the keyframes give {want}")
        same_as_host(mesh_faces(obj), (0, 1, want, 2, 0), work, f"frame {frame}")
        seen.add(len(obj.data.polygons))
    check(len(seen) >= 3, f"the mesh did not follow the frames: face counts {seen}")
    check(scene.render.use_lock_interface, "a scene with a shape renders with a free interface")

    # Each kind of setting animated on a second shape (a preset and a switch
    # hold from key to key; numbers in between are rounded).
    other = add(panel_type=1)
    keys = [("panel_type", "1", "6"), ("panel_twisted", False, True), ("panel_height", 1, 4),
            ("panel_dimension", 1, 3)]
    for name, first, last in keys:
        setattr(other.lumivex, name, first)
        other.keyframe_insert(f"lumivex.{name}", frame=1)
        setattr(other.lumivex, name, last)
        other.keyframe_insert(f"lumivex.{name}", frame=10)
    ends = {1: (1, 1, 8, 1, 0), 10: (6, 3, 8, 4, 1)}
    for frame in (10, 1, 6):
        scene.frame_set(frame)
        if frame in ends:
            check(values_of(other) == ends[frame], f"second shape at frame {frame}: "
                  f"{values_of(other)}, the keyframes give {ends[frame]}")
        same_as_host(mesh_faces(other), values_of(other), work, f"second shape at frame {frame}")
    bpy.data.objects.remove(other)
    return scene


def test_render_and_reopen(work):
    """Saved, the file renders its two frames in a new Blender (`blender -b
    file.blend -a`) as two different pictures, each frame's shape; reopened with
    the add-on the object is live; without it the mesh is there, plain."""
    scene = bpy.context.window.scene
    obj = next(o for o in scene.objects if o.type == "MESH")
    scene.frame_set(5)
    saved_faces = len(obj.data.polygons)
    blend = os.path.join(work, "live shape.blend")
    bpy.ops.wm.save_as_mainfile(filepath=blend, copy=True)

    # As a person renders it: the add-on named on the command line.
    render = subprocess.run(["blender", "--background", "--factory-startup", "--addons", MODULE,
                             blend, "-a"], capture_output=True, text=True, timeout=600)
    check(render.returncode == 0, f"blender -b file.blend -a failed:\n{render.stderr[-2000:]}")
    frames = [os.path.join(work, f"frame-{f:04d}.png") for f in (1, 10)]
    if check(all(os.path.isfile(f) for f in frames), f"the render wrote {os.listdir(work)}"):
        pixels = []
        for frame in frames:
            image = bpy.data.images.load(frame)
            pixels.append(list(image.pixels))
            bpy.data.images.remove(image)
        check(pixels[0] != pixels[1], "frames 1 and 10 rendered the same picture")

    child = f"""
import json, sys, addon_utils, bpy
out = sys.argv[sys.argv.index("--") + 1]
report = {{}}
obj = bpy.data.objects["{obj.name}"]
report["plain"] = len(obj.data.polygons)
addon_utils.enable({MODULE!r}, default_set=True)
# Opened again with the add-on enabled: the frame handler outlives the loading.
bpy.ops.wm.open_mainfile(filepath=bpy.data.filepath)
report["handlers"] = [h.__name__ for h in bpy.app.handlers.frame_change_post]
obj = bpy.data.objects["{obj.name}"]
report["live"] = obj.lumivex.live
report["count"] = obj.lumivex.panel_count
obj.lumivex.panel_twisted = True
obj.lumivex.panel_type = "2"
mesh = obj.data
slots = list(mesh["lumivex_slots"])
faces = {{}}
for p in mesh.polygons:
    faces.setdefault(slots[p.material_index], []).append(
        [list(mesh.vertices[mesh.loops[i].vertex_index].co) for i in range(p.loop_start, p.loop_start + 4)])
report["changed"] = {{f"unit-{{u}}": f for u, f in faces.items()}}
bpy.context.scene.frame_set(1)
report["frame 1"] = obj.lumivex.panel_count
report["faces at frame 1"] = len(obj.data.polygons)
json.dump(report, open(out, "w"))
"""
    out = os.path.join(work, "reopened.json")
    blender(work, child, out, blend=blend)
    if check(os.path.isfile(out), "the reopened file gave no report"):
        with open(out, encoding="utf-8") as f:
            report = json.load(f)
        check(report["plain"] == saved_faces, f"without the add-on: {report['plain']} faces, "
              f"{saved_faces} saved")
        check(report["handlers"].count("follow_frame") == 1,
              f"frame handlers after loading: {report['handlers']}")
        check(report["live"] and report["count"] == obj.lumivex.panel_count,
              f"reopened: live {report['live']}, PanelCount {report['count']}")
        faces = {u: [[tuple(c) for c in face] for face in f]
                 for u, f in report["changed"].items()}
        same_as_host(faces, (2, 1, report["count"], 2, 1), work, "reopened and changed")
        host = host_faces(settings_file(os.path.join(work, "f1.ini"), (2, 1, 4, 2, 1)), work)
        check(report["frame 1"] == 4 and
              report["faces at frame 1"] == sum(len(f) for f in host.values()),
              f"reopened, frame 1: PanelCount {report['frame 1']}, "
              f"{report['faces at frame 1']} faces")


def test_import_export(work):
    """examples/shape.ini imported: the object carries the file's values, and
    its export reads to the same faces. Written back over itself, the file
    keeps its other lines; written elsewhere, only [Setup]."""
    bpy.context.window.scene = bpy.data.scenes[0]
    check(bpy.ops.import_mesh.lumivex(filepath=EXAMPLE) == {"FINISHED"}, "import failed")
    obj = bpy.context.active_object
    check(values_of(obj) == (4, 2, 4, 2, 1), f"imported values {values_of(obj)}")
    check(obj.lumivex.live, "the imported shape is not live")
    out = os.path.join(work, "exported.ini")
    check(bpy.ops.export_mesh.lumivex(filepath=out) == {"FINISHED"}, "export failed")
    with open(out, encoding="ascii") as f:
        text = f.read()
    check(text.startswith("[Setup]\n") and text.count("[") == 1, f"exported text {text!r}")
    check(host_faces(out, work) == host_faces(EXAMPLE, work),
          "lumivex-host reads the export to other faces")
    # A file replaced keeps its permissions; a link is followed to its file.
    os.chmod(out, 0o644)
    check(bpy.ops.export_mesh.lumivex(filepath=out) == {"FINISHED"}, "export again failed")
    check(stat.S_IMODE(os.stat(out).st_mode) == 0o644,
          f"the export's mode became {oct(stat.S_IMODE(os.stat(out).st_mode))}")
    link = os.path.join(work, "link.ini")
    os.symlink(out, link)
    check(bpy.ops.export_mesh.lumivex(filepath=link) == {"FINISHED"}, "export through a link")
    check(os.path.islink(link) and host_faces(link, work) == host_faces(EXAMPLE, work),
          "the export replaced the link instead of writing its file")

    # Over itself: the comments, another section, and a key out of place stay.
    own = os.path.join(work, "own é.ini")
    original = ("; my notes\r\n[Other]\r\nPanelCount=99\r\n[setup]\r\n; inside\r\n"
                "panelcount = 6\r\nPanelType=1\r\nPanelCount=77\r\n[After]\r\nx=1\r\n")
    with open(own, "w", encoding="ascii", newline="") as f:
        f.write(original)
    bpy.ops.import_mesh.lumivex(filepath=own)
    obj = bpy.context.active_object
    check(values_of(obj) == (1, 1, 6, 2, 0), f"imported values {values_of(obj)}")
    obj.lumivex.panel_count = 11
    obj.lumivex.panel_twisted = True
    check(bpy.ops.export_mesh.lumivex(filepath=own) == {"FINISHED"}, "export over itself failed")
    with open(own, encoding="ascii", newline="") as f:
        written = f.read()
    # The first line of each key takes the value, the keys the section lacks
    # follow its last line, and every other byte stays.
    want = ("; my notes\r\n[Other]\r\nPanelCount=99\r\n[setup]\r\n; inside\r\n"
            "panelcount = 11\r\nPanelType=1\r\nPanelCount=77\r\n"
            "PanelDimension=1\r\nPanelHeight=2\r\nPanelTwisted=1\r\n[After]\r\nx=1\r\n")
    check(written == want, f"written over itself: {written!r}")
    same_as_host(host_faces(own, work), values_of(obj), work, "the file written over itself")
    # A key's line as the plug-in reads it: "PanelType\x1f" is no PanelType (the
    # plug-in's blanks are not Python's), so the value goes on a line of its own;
    # and the first [Setup] section only. lumivex-host reads each file written
    # over itself to the object's values.
    cases = [("[Setup]\nPanelType\x1f=5\n", dict(panel_type="3")),
             ("[Setup]\r\nPanelType\t= 2 \r\n[Setup]\r\nPanelType=6\r\n", dict(panel_type="4")),
             ("[Setup]\nPANELCOUNT=5\nPanelCount=9\n", dict(panel_count=12))]
    for i, (text, change) in enumerate(cases):
        path = os.path.join(work, f"edited {i}.ini")
        with open(path, "w", encoding="ascii", newline="") as f:
            f.write(text)
        bpy.ops.import_mesh.lumivex(filepath=path)
        obj = bpy.context.active_object
        for name, value in change.items():
            setattr(obj.lumivex, name, value)
        check(bpy.ops.export_mesh.lumivex(filepath=path) == {"FINISHED"}, f"export of {text!r}")
        with open(path, encoding="ascii", newline="") as f:
            written = f.read()
        same_as_host(host_faces(path, work), values_of(obj), work,
                     f"{text!r} changed by {change} and written over itself: {written!r}")
    # A preset number that is none: the "no preset" item, which places no unit either.
    nowhere = settings_file(os.path.join(work, "nowhere.ini"), (9, 1, 8, 2, 0))
    bpy.ops.import_mesh.lumivex(filepath=nowhere)
    obj = bpy.context.active_object
    check(len(obj.data.polygons) == 0 and not host_faces(nowhere, work), "PanelType=9 drew faces")
    obj.lumivex.panel_count = 9
    check(len(obj.data.polygons) == 0, "a change of a shape with no preset drew faces")
    out = os.path.join(work, "nowhere-out.ini")
    bpy.ops.export_mesh.lumivex(filepath=out)
    check(not host_faces(out, work), "the export of a shape with no preset draws faces")
    # A file without [Setup], written over itself, gets the section at its end.
    bare = os.path.join(work, "bare.ini")
    with open(bare, "w", encoding="ascii") as f:
        f.write("; nothing set")
    bpy.ops.import_mesh.lumivex(filepath=bare)
    obj = bpy.context.active_object
    obj.lumivex.panel_type = "3"
    bpy.ops.export_mesh.lumivex(filepath=bare)
    with open(bare, encoding="ascii", newline="") as f:
        written = f.read()
    check(written == "; nothing set\n\n[Setup]\nPanelType=3\nPanelDimension=1\n"
          "PanelCount=8\nPanelHeight=2\nPanelTwisted=0\n",
          f"a bare file written over itself: {written!r}")


def test_export_needs_a_shape():
    """With no live shape active, neither exporter runs."""
    plain = bpy.data.objects.new("Plain", bpy.data.meshes.new("Plain"))
    bpy.context.collection.objects.link(plain)
    bpy.context.view_layer.objects.active = plain
    for op in (bpy.ops.export_mesh.lumivex, bpy.ops.export_mesh.lumivex_print):
        check(not op.poll(), f"{op.idname()} runs on a plain mesh")
    bpy.data.objects.remove(plain)


def test_print_export(work):
    """The 3MF of the active shape is lumivex-host's, byte for byte, for its
    settings, thickness and print size."""
    # The exporter's fields take lumivex-host's ranges and defaults, as the
    # library describes them (its --help says the same numbers).
    helped = subprocess.run([HOST, "--help"], capture_output=True, text=True, check=True).stdout
    props = bpy.ops.export_mesh.lumivex_print.get_rna_type().properties
    for name, option in (("thickness", "--thickness"), ("print_size", "--print-size"),
                         ("filaments", "--filaments"), ("base", "--base")):
        p = props[name]
        low = p.hard_min if p.hard_min > 0 else None
        line = " ".join(helped.split("\n  " + option + " ", 1)[1].split("\n  --", 1)[0].split())
        check(f"to {p.hard_max:g}" in line, f"{name}: up to {p.hard_max:g}, --help: {line}")
        check(low is None or f"from {low:g} to" in line,
              f"{name}: from {p.hard_min:g}, --help: {line}")
    cases = [((0, 1, 8, 2, 0), 1.2, 80.0), ((4, 2, 4, 2, 1), 0.8, 120.0),
             ((6, 3, 5, 1, 1), 2.5, 35.5)]
    for values, thickness, size in cases:
        obj = add(**dict(zip(NAMES, values)))
        out = os.path.join(work, "print.3mf")
        result = bpy.ops.export_mesh.lumivex_print(filepath=out, thickness=thickness,
                                                   print_size=size)
        check(result == {"FINISHED"}, f"print export of {values}: {result}")
        host = os.path.join(work, "host.3mf")
        subprocess.run([HOST, settings_file(os.path.join(work, "p.ini"), values), "--3mf", host,
                        "--thickness", repr(thickness), "--print-size", repr(size), "--quiet"],
                       check=True)
        with open(out, "rb") as a, open(host, "rb") as b:
            check(a.read() == b.read(), f"3MF of {label_of(values)}, {thickness} mm, {size} mm "
                  "differs from lumivex-host's")
        bpy.data.objects.remove(obj)
    # With filaments and a footing, still lumivex-host's bytes; a shape with
    # no face has nothing to print, and no file is written.
    obj = add(**dict(zip(NAMES, (4, 1, 8, 2, 0))))
    out = os.path.join(work, "parts.3mf")
    result = bpy.ops.export_mesh.lumivex_print(filepath=out, filaments=2, base=0.6)
    check(result == {"FINISHED"}, f"print export with filaments and a footing: {result}")
    host = os.path.join(work, "host-parts.3mf")
    subprocess.run([HOST, settings_file(os.path.join(work, "p.ini"), (4, 1, 8, 2, 0)), "--3mf",
                    host, "--filaments", "2", "--base", "0.6", "--quiet"], check=True)
    with open(out, "rb") as a, open(host, "rb") as b:
        check(a.read() == b.read(), "3MF with filaments and a footing differs from lumivex-host's")
    bpy.data.objects.remove(obj)
    obj = add(**dict(zip(NAMES, (0, 1, 0, 2, 0))))
    empty = os.path.join(work, "empty.3mf")
    try:  # a headless Blender raises the operator's error report
        result = bpy.ops.export_mesh.lumivex_print(filepath=empty)
    except RuntimeError as error:
        result = str(error)
    check("nothing to export" in str(result) and not os.path.exists(empty),
          f"print export of a shape with no face: {result}")
    bpy.data.objects.remove(obj)


def test_empty_positions(work):
    """The panel's "nothing is drawn at ..." for the defaults: each position
    of each slider checked against lumivex-host."""
    live = sys.modules[MODULE].live
    values = (0, 1, 8, 2, 0)
    found = live.empty_positions(values)
    for index, key in ((1, "PanelDimension"), (2, "PanelCount"), (3, "PanelHeight")):
        empty, total = found[key]
        setting = next(s for s in live.Table.settings if s["key"] == key)
        want = []
        for v in range(setting["min"], setting["min"] + total):
            probe = values[:index] + (v,) + values[index + 1:]
            if not host_faces(settings_file(os.path.join(work, "e.ini"), probe), work):
                want.append(v)
        check(empty == want, f"{key}: nothing drawn at {empty}, lumivex-host {want}")
    check(live.empty_hint(found, "PanelCount") == "nothing is drawn at 0, 33\u201364",
          f"PanelCount's hint {live.empty_hint(found, 'PanelCount')!r}")
    check(live.ranges([0, 1, 2, 3, 7, 9, 10]) == "0\u20133, 7, 9\u201310", "ranges")
    # Worked out a few runs at a time (as the panel does, between redraws):
    # the same positions as all at once.
    other = (1, 2, 5, 3, 1)
    calls, done = 0, False
    while not done and calls < 1000:
        sliced, done = live.empty_positions(other, budget=0.0)
        calls += 1
    live._empty_cache.clear()
    whole = live.empty_positions(other)
    check(done and calls > 3 and sliced == whole,
          f"in {calls} slices: {sliced}, at once: {whole}")


class Layout:
    """A stand-in for Blender's layout that keeps the text of every label."""

    def __init__(self, labels):
        self.labels = labels

    def label(self, text="", icon="NONE"):
        self.labels.append(text)

    def __getattr__(self, name):
        return lambda *args, **kwargs: Layout(self.labels)


def test_panel_words():
    """Beside each setting the panel gives what its value means, in
    lumivex_mesh's words (those of lumivex-host's explanation); a value
    with nothing to say gets no line."""
    mod = sys.modules[MODULE]
    cases = (
        (dict(panel_type=2, panel_height=3, panel_twisted=True),
         ["PanelHeight", "3: does not divide 256: the top columns are not interpolated",
          "1: twisted"], ["2: ", "0: flat"]),
        (dict(panel_type=4, panel_height=2, panel_twisted=False),
         ["0: flat"], ["does not divide", "twisted", "4: "]),
    )
    for settings, said, unsaid in cases:
        obj = add(**settings)
        labels = []
        mod.panel.draw_settings(Layout(labels), obj, width=2000)
        shown = " ".join(" ".join(labels).split())
        for words in said:
            check(words in shown, f"{settings}: the panel does not say {words!r}: {shown}")
        for words in unsaid:
            check(words not in shown, f"{settings}: the panel says {words!r}: {shown}")
        bpy.data.objects.remove(obj)
    library = mod.library
    check(library.describe(0, 7) == "no such preset: no unit is placed", "preset 7's words")
    check(library.describe(3, 0) == "" and library.describe(9, 1) == "" and
          library.describe(4, 1 << 40) == "", "words out of range")


def test_rebuild_time():
    """The rebuild of PanelDimension 3, PanelCount 10: reported, and held only
    to a generous ceiling."""
    obj = add(panel_dimension=3, panel_count=10)
    times, cpu = [], []
    for i in range(41):
        obj.lumivex["built"] = ""
        start, start_cpu = time.perf_counter(), time.process_time()
        obj.lumivex.panel_twisted = bool(i % 2)
        times.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
    median = statistics.median(times)
    print(f"rebuild of PanelDimension 3, PanelCount 10: median {median * 1000:.2f} ms, "
          f"fastest {min(times) * 1000:.2f} ms, median processor time "
          f"{statistics.median(cpu) * 1000:.2f} ms ({len(obj.data.polygons)} faces, "
          f"{len(times)} runs)")
    check(median < REBUILD_CEILING, f"the rebuild takes {median * 1000:.1f} ms")
    bpy.data.objects.remove(obj)


def main():
    with tempfile.TemporaryDirectory(prefix="lumivex-live-") as work:
        for test in (test_install, lambda: test_rebuild_in_place(work), test_rebuild_refused,
                     lambda: test_linked_duplicates(work), lambda: test_edit_mode(work),
                     test_triangle_faces,
                     lambda: test_add_shape(work), lambda: test_undo_redo(work),
                     lambda: test_keyframes(work), lambda: test_render_and_reopen(work),
                     lambda: test_import_export(work), test_export_needs_a_shape,
                     lambda: test_print_export(work),
                     lambda: test_empty_positions(work), test_panel_words, test_rebuild_time):
            try:
                test()
            except Exception:
                failures.append(traceback.format_exc())
                print(f"FAIL: {failures[-1]}")
    if failures:
        print(f"{len(failures)} checks failed")
        sys.exit(1)
    print("all checks passed")


main()
