"""The Blender add-on in a real Blender, headless, held against lumivex-host.

    blender --background --factory-startup --python-exit-code 1 \
        --python tests/blender/test_addon.py -- ZIP LUMIVEX_HOST VERSION

BLENDER_USER_CONFIG and BLENDER_USER_SCRIPTS must name an empty temporary
profile (scripts/blender-test.sh makes one): the zip is installed there the
way a person installs it, with nothing else present. Every failed check is
printed; the script ends Blender with status 1 when any failed.
"""

import array
import hashlib
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import traceback
import zipfile

import addon_utils
import bmesh
import bpy

ZIP, HOST, VERSION = sys.argv[sys.argv.index("--") + 1:][:3]
MODULE = "lumivex_blender"
ADD = bpy.ops.mesh.primitive_lumivex_add
KEYS = ["PanelType", "PanelDimension", "PanelCount", "PanelHeight", "PanelTwisted"]

# A coordinate of a Blender mesh is the plug-in's double rounded to single
# precision; every coordinate lies within -1 .. 1.
TOLERANCE = 2.0 ** -23

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}")
    return condition


def host_shape(settings_path, work):
    """lumivex-host's OBJ and notes for a settings file (None: no file):
    ({unit name: [face as four (x, y, z)]}, {material: Kd}, notes, warnings), the
    warnings without the file's name that lumivex-host puts before each mistake."""
    obj = os.path.join(work, "host.obj")
    args = [HOST] + ([settings_path] if settings_path else []) + ["--obj", obj]
    if os.path.exists(obj):
        os.remove(obj)
    run = subprocess.run(args, capture_output=True, text=True)
    # Exit 5: a shape without a face with area, which lumivex-host does not export.
    if run.returncode not in (0, 5):
        raise subprocess.CalledProcessError(run.returncode, args, run.stdout, run.stderr)
    notes = [line.split(":", 1)[1].strip() for line in run.stdout.splitlines()
             if line.startswith("note:")]
    warnings = [line.removeprefix("lumivex-host: warning: ").removeprefix(f"{settings_path}: ")
                for line in run.stderr.splitlines()]
    if run.returncode == 5:
        return {}, {}, notes, [w for w in warnings if not w.startswith("lumivex-host: ")]
    points, faces, group = [], {}, None
    with open(obj, encoding="utf-8") as f:
        for line in f:
            word = line.split()
            if word and word[0] == "v":
                # The OBJ is y up, (x, z, -y) of the shape's (x, y, z).
                x, y, z = (float(v) for v in word[1:4])
                points.append((x, -z, y))
            elif word and word[0] == "g":
                group = word[1]
                faces.setdefault(group, [])
            elif word and word[0] == "f":
                faces[group].append([points[int(i) - 1] for i in word[1:]])
    colours = {}
    with open(os.path.splitext(obj)[0] + ".mtl", encoding="utf-8") as f:
        for line in f:
            word = line.split()
            if word and word[0] == "newmtl":
                name = word[1]
            elif word and word[0] == "Kd":
                colours[name] = tuple(float(x) for x in word[1:4])
    return faces, colours, notes, warnings


def blender_faces(obj):
    """The object's faces by material name, each as its corners' coordinates, in order."""
    mesh = obj.data
    faces = {}
    for polygon in mesh.polygons:
        name = mesh.materials[polygon.material_index].name.split(".")[0]
        corners = [tuple(mesh.vertices[mesh.loops[i].vertex_index].co)
                   for i in range(polygon.loop_start, polygon.loop_start + polygon.loop_total)]
        faces.setdefault(name, []).append(corners)
    return faces


def surface_twice(faces):
    """Whether two faces (by unit, as blender_faces gives them) have the same
    corners in any order, within rounding: corners rounded to 1e-5 on two
    grids half a step apart, so that no pair off by rounding escapes both."""
    for shift in (0.0, 0.5e-5):
        seen = set()
        for face in (f for unit in faces.values() for f in unit):
            key = frozenset(tuple(round(c + shift, 5) for c in p) for p in face)
            if key in seen:
                return True
            seen.add(key)
    return False


def same_faces(obj, settings_path, work, label):
    """The object's mesh is lumivex-host's: same faces in the same order with
    the same corner order per unit, no loose vertex, the unit colours."""
    expected, colours, notes, warnings = host_shape(settings_path, work)
    got = blender_faces(obj)
    ok = check(sorted(got) == sorted(expected),
               f"{label}: units {sorted(got)}, lumivex-host has {sorted(expected)}")
    for unit in sorted(set(got) & set(expected)):
        a, b = got[unit], expected[unit]
        if not check(len(a) == len(b),
                     f"{label}: {unit} has {len(a)} faces, lumivex-host {len(b)}"):
            ok = False
            continue
        worst = max((abs(p - q) for fa, fb in zip(a, b) for ca, cb in zip(fa, fb)
                     for p, q in zip(ca, cb)), default=0.0)
        ok &= check(all(len(fa) == len(fb) for fa, fb in zip(a, b)) and worst <= TOLERANCE,
                    f"{label}: {unit} corners differ by up to {worst}")
    ok &= check(not surface_twice(got), f"{label}: two faces have the same corners")
    used = {loop.vertex_index for loop in obj.data.loops}
    ok &= check(len(used) == len(obj.data.vertices),
                f"{label}: {len(obj.data.vertices) - len(used)} loose vertices")
    for material in obj.data.materials:
        ok &= check(not material.use_backface_culling, f"{label}: {material.name} hides back faces")
        name = material.name.split(".")[0]
        if name in colours:
            want = [srgb_to_linear(c) for c in colours[name]]
            ok &= check(all(abs(p - q) < 1e-6 for p, q in zip(material.diffuse_color, want)),
                        f"{label}: {name} is {tuple(material.diffuse_color)}, wants {want}")
    kept = [n for n in obj["lumivex_notes"].split("\n") if n]
    said = warnings + notes
    ok &= check(kept == said, f"{label}: notes {kept}, lumivex-host says {said}")
    return ok


def srgb_to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def settings_file(work, name, values):
    path = os.path.join(work, name)
    with open(path, "w", encoding="ascii") as f:
        f.write("[Setup]\n" + "".join(f"{k}={v}\n" for k, v in zip(KEYS, values)))
    return path


def library_maps():
    """Lines of /proc/self/maps that map a library of the installed add-on:
    from the add-on's folder, from the memory file it is loaded from, or
    from its private copy."""
    marks = (f"/{MODULE}/", "/memfd:lumivex", "/lumivex-lib-")
    with open("/proc/self/maps", encoding="utf-8") as f:
        return [line.strip() for line in f if any(m in line for m in marks)]


def test_install():
    scripts = os.environ.get("BLENDER_USER_SCRIPTS", "")
    check(scripts.startswith(tempfile.gettempdir()), "BLENDER_USER_SCRIPTS is no temporary profile")
    bpy.ops.preferences.addon_install(filepath=ZIP)
    addons = os.path.join(bpy.utils.user_resource("SCRIPTS"), "addons")
    check(sorted(os.listdir(addons)) == [MODULE], f"the profile's add-ons: {os.listdir(addons)}")
    bpy.ops.preferences.addon_enable(module=MODULE)
    mod = sys.modules[MODULE]
    info = addon_utils.module_bl_info(mod)
    version = tuple(int(x) for x in VERSION.split("."))
    check(info["version"] == version, f"version {info['version']}, the project's {version}")
    check(info["blender"] == (3, 4, 0), f"blender {info['blender']}")
    check(info["category"] == "Add Mesh", f"category {info['category']}")
    check(info["description"] and "\n" not in info["description"], "no one-line description")
    check(info["doc_url"].endswith("README.md#blender") and
          os.path.isfile(info["doc_url"].removeprefix("file://").split("#")[0]),
          f"doc_url {info['doc_url']}")
    # Every link of the README it opens leads to a file the add-on holds.
    readme = info["doc_url"].removeprefix("file://").split("#")[0]
    with open(readme, encoding="utf-8") as f:
        targets = re.findall(r"\]\(([^)#][^)]*)\)", f.read())
    dangling = [t for t in targets if "://" not in t and
                not os.path.exists(os.path.join(os.path.dirname(readme), t.split("#")[0]))]
    check(dangling == [], f"the add-on's README links files it does not hold: {dangling}")
    shipped = sorted(f for f in os.listdir(os.path.dirname(mod.__file__))
                     if f.endswith((".so", ".dll")))
    with open(os.path.join(os.path.dirname(mod.__file__), "libraries.json"), encoding="utf-8") as f:
        listed = sorted(__import__("json").load(f))
    check(listed == shipped, f"the manifest lists {listed}, the zip holds {shipped}")
    check(shipped in (["lumivex.so", "lumivex_mesh.so"],
                      ["lumivex.dll", "lumivex.so", "lumivex_mesh.dll", "lumivex_mesh.so"]),
          f"the zip's libraries: {shipped}")


def test_properties(work):
    rna = ADD.get_rna_type().properties
    for key in KEYS:
        name = mod_property_name(key)
        check(name in rna and rna[name].description, f"no property {name} with a description")
    check(set(rna["align"].enum_items.keys()) >= {"WORLD", "VIEW", "CURSOR"}, "no align option")
    items = rna["panel_type"].enum_items
    check([i.identifier for i in items] == [str(t) for t in range(7)], "panel_type's items")
    check(all("unit" in i.description and "radius" in i.description for i in items),
          "panel_type's items do not say what they place")
    # What a range refuses, the plug-in refuses too: the property's ends are
    # the values lumivex-host takes, one beyond is a default.
    for name, key, low, high in (("panel_dimension", "PanelDimension", 0, 3),
                                 ("panel_count", "PanelCount", 0, 2**31 - 1),
                                 ("panel_height", "PanelHeight", 1, 2**31 - 1)):
        check((rna[name].hard_min, rna[name].hard_max) == (low, high),
              f"{name} takes {rna[name].hard_min}..{rna[name].hard_max}")
    # The defaults are the plug-in's: the shape of no settings file.
    ADD()
    same_faces(bpy.context.active_object, None, work, "defaults")


def mod_property_name(key):
    return sys.modules[MODULE].property_name(key)


def test_sweep(work):
    cases = [(1, 8, 2), (2, 5, 1), (3, 3, 4), (1, 16, 3), (2, 7, 5), (1, 64, 1), (3, 1, 64),
             (0, 8, 2), (1, 33, 2)]
    for preset in range(7):
        for twisted in (0, 1):
            for dimension, count, step in cases:
                values = (preset, dimension, count, step, twisted)
                ADD(panel_type=str(preset), panel_dimension=dimension, panel_count=count,
                    panel_height=step, panel_twisted=bool(twisted))
                obj = bpy.context.active_object
                path = settings_file(work, "sweep.ini", values)
                label = "add " + " ".join(f"{k}={v}" for k, v in zip(KEYS, values))
                same_faces(obj, path, work, label)
                with open(path, encoding="ascii") as f:
                    check(obj["lumivex_settings"] == f.read(), f"{label}: settings text kept")
                bpy.data.objects.remove(obj)
    # Every material is one per unit, made once and used again.
    names = sorted(m.name for m in bpy.data.materials if "lumivex_unit" in m)
    check(names == ["unit-0", "unit-1", "unit-2", "unit-3"], f"materials {names}")


def test_add_options():
    ADD(panel_type="1", location=(1.0, 2.0, 3.0), rotation=(0.0, 0.0, math.pi / 2), align="WORLD")
    obj = bpy.context.active_object
    check(tuple(obj.location) == (1.0, 2.0, 3.0), f"location {tuple(obj.location)}")
    check(abs(obj.rotation_euler.z - math.pi / 2) < 1e-6, f"rotation {tuple(obj.rotation_euler)}")
    check([m.name for m in obj.data.materials] == ["unit-0", "unit-1"],
          f"materials {[m.name for m in obj.data.materials]}")


def test_import(work):
    folder = os.path.join(work, "Réglages d'été", "формы 形")
    os.makedirs(folder)
    # UTF-8 with a byte-order mark and Windows line ends, as an editor saves it.
    path = os.path.join(folder, "mon modèle ü.ini")
    text = "; my shape\r\n[Setup]\r\nPanelType=6\r\nPanelCount=5\r\nPanelTwisted=1\r\n"
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + text.encode("utf-8"))
    check(bpy.ops.import_mesh.lumivex(filepath=path) == {"FINISHED"}, "import did not finish")
    obj = bpy.context.active_object
    check(obj.name == "mon modèle ü", f"imported object's name {obj.name}")
    check(obj["lumivex_settings"] == text, f"kept text {obj['lumivex_settings']!r}")
    same_faces(obj, path, work, "import")
    check(len(obj.data.materials) == 4, "the import has not 4 units")
    # A file that sets nothing: lumivex-host's warning, and the defaults.
    empty = os.path.join(folder, "vide é.ini")
    with open(empty, "w", encoding="utf-8") as f:
        f.write("[Other]\nPanelType=3\n")
    bpy.ops.import_mesh.lumivex(filepath=empty)
    obj = bpy.context.active_object
    same_faces(obj, empty, work, "import of a file without [Setup]")
    check("has no [Setup] section" in obj["lumivex_notes"], f"notes {obj['lumivex_notes']!r}")
    # The mistakes in a file, each a line of the report, in lumivex-host's words.
    mistakes = [
        ("[Setup]\nPanelTyp=4\nPanelDimension=5\nPanelCount=abc\n",
         ["PanelTyp is not a key; did you mean PanelType?",
          "PanelDimension=5 is out of range (accepted: 0 to 3); the plug-in uses 1",
          "PanelCount=abc is not a number (accepted: 0 or more); the plug-in uses 8"]),
        ("[Setpu]\nPanelType=3\n",
         ["section [Setpu] looks like [Setup], but only [Setup] is read"]),
    ]
    for i, (text, want) in enumerate(mistakes):
        typo = os.path.join(folder, f"typo {i}.ini")
        with open(typo, "w", encoding="utf-8") as f:
            f.write(text)
        check(bpy.ops.import_mesh.lumivex(filepath=typo) == {"FINISHED"}, "import did not finish")
        obj = bpy.context.active_object
        same_faces(obj, typo, work, f"import of a file with mistakes {i}")
        said = obj["lumivex_notes"].split("\n")
        check(all(line in said for line in want), f"notes {said}, not {want}")
    rna = bpy.ops.import_mesh.lumivex.get_rna_type().properties
    check(rna["filter_glob"].default == "*.ini", "filter_glob")


def test_import_refused(work):
    """What is not a regular settings file is refused at once: an error
    report, CANCELLED, no object; a FIFO is never opened (opening one to read
    would wait for a writer)."""
    fifo = os.path.join(work, "pipe.ini")
    os.mkfifo(fifo)
    cases = [("a missing file", os.path.join(work, "missing.ini"), "No such file"),
             ("a folder", work, "a folder"),
             ("an empty path", "", "no settings file chosen"),
             ("a FIFO", fifo, "not a regular file")]
    for label, path, reason in cases:
        objects = len(bpy.data.objects)
        try:
            result = bpy.ops.import_mesh.lumivex(filepath=path)
            check(False, f"import of {label} gave {result} and no error")
        except RuntimeError as error:
            check(reason in str(error), f"import of {label}: the report says {error}")
        check(len(bpy.data.objects) == objects, f"import of {label} added an object")


def test_no_unit(work):
    ADD(panel_count=100)
    obj = bpy.context.active_object
    check(len(obj.data.polygons) == 0, "a shape with no unit has faces")
    path = settings_file(work, "none.ini", (0, 1, 100, 2, 0))
    same_faces(obj, path, work, "no unit")
    check(obj["lumivex_notes"].startswith("no unit placed: a unit needs"),
          f"notes {obj['lumivex_notes']!r}")


def test_redo(work):
    """The redo panel's path: the last operator's property changed, then undo
    and the operator again (ed.undo_redo does what the panel does)."""
    wm = bpy.context.window_manager
    bpy.ops.ed.undo_push(message="before the shape")  # background Blender starts without undo
    objects = len(bpy.data.objects)
    ADD("EXEC_DEFAULT", True, panel_type="3", panel_count=6)
    check(len(bpy.context.active_object.data.materials) == 3, "preset 3 has not 3 units")
    op = wm.operators[-1]
    check(op.bl_idname == "MESH_OT_primitive_lumivex_add", f"last operator {op.bl_idname}")
    op.properties.panel_type = "5"
    op.properties.panel_twisted = True
    with bpy.context.temp_override(window=wm.windows[0], screen=wm.windows[0].screen):
        check(bpy.ops.ed.undo_redo() == {"FINISHED"}, "redo did not finish")
    obj = bpy.context.active_object
    check(len(bpy.data.objects) == objects + 1, "redo left the first shape behind")
    same_faces(obj, settings_file(work, "redo.ini", (5, 1, 6, 2, 1)), work, "redo")
    check("PanelType=5" in obj["lumivex_settings"], "redo kept the old settings text")


def dark_pixels(objects, work, name):
    """Renders the objects alone with Cycles (CPU, 16 samples, no denoiser) in
    a white world, small, from above at a slant: (pixels of the shape,
    near-black ones among them)."""
    scene = bpy.data.scenes.new(name)
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 16
    scene.cycles.use_denoising = False
    scene.cycles.seed = 1
    scene.render.resolution_x, scene.render.resolution_y = 200, 150
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = True  # the world lights the shape; alpha marks it
    scene.view_settings.view_transform = "Standard"
    world = bpy.data.worlds.new(name)
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    scene.world = world
    for obj in objects:
        scene.collection.objects.link(obj)
    camera = bpy.data.objects.new(name, bpy.data.cameras.new(name))
    camera.location = (2.6, -3.4, 2.8)
    camera.rotation_euler = (-camera.location).to_track_quat("-Z", "Y").to_euler()
    scene.collection.objects.link(camera)
    scene.camera = camera
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_mode = "RGBA"
    scene.render.filepath = os.path.join(work, name + ".png")
    bpy.ops.render.render(write_still=True, scene=scene.name)
    image = bpy.data.images.load(scene.render.filepath)
    pixels = array.array("f", bytes(4 * len(image.pixels)))
    image.pixels.foreach_get(pixels)
    shape = dark = 0
    for i in range(0, len(pixels), 4):
        if pixels[i + 3] > 0.5:
            shape += 1
            dark += max(pixels[i:i + 3]) < 0.1
    bpy.data.images.remove(image)
    bpy.data.scenes.remove(scene)
    return shape, dark


def test_cycles_render(work):
    """The default flat shape made by the add-on renders in Cycles without a
    black panel. The record's back-to-back faces, put back as each face and
    its reverse over the same place, do render black: the reference shows the
    count finds them."""
    ADD()
    obj = bpy.context.active_object
    obj.location = (0.0, 0.0, 0.0)
    shape, dark = dark_pixels([obj], work, "lumivex-once")
    paired = obj.copy()
    paired.data = obj.data.copy()
    bm = bmesh.new()
    bm.from_mesh(paired.data)
    copies = bmesh.ops.duplicate(bm, geom=list(bm.faces))["geom"]
    bmesh.ops.reverse_faces(bm, faces=[g for g in copies if isinstance(g, bmesh.types.BMFace)])
    bm.to_mesh(paired.data)
    bm.free()
    check(len(paired.data.polygons) == 2 * len(obj.data.polygons), "the reference has no pairs")
    pair_shape, pair_dark = dark_pixels([paired], work, "lumivex-pairs")
    print(f"Cycles: {dark} of {shape} shape pixels near black; "
          f"{pair_dark} of {pair_shape} with back-to-back pairs")
    check(shape > 2000 and abs(shape - pair_shape) < shape // 20,
          f"the renders show {shape} and {pair_shape} shape pixels")
    check(pair_dark > shape // 20, f"the back-to-back pairs gave only {pair_dark} dark pixels")
    check(dark < shape // 200, f"{dark} of {shape} shape pixels are near black")
    bpy.data.objects.remove(paired)
    bpy.data.objects.remove(obj)


def test_gltf_import(work):
    """Blender's own glTF importer reads lumivex-host's GLB with the triangles
    of its OBJ, in double-sided materials. Debian 12's importer calls
    numpy.bool, which its numpy removed: the work-around the README gives."""
    import numpy
    numpy.bool = bool
    for values in [None, (4, 2, 4, 2, 1), (6, 3, 5, 2, 1)]:
        path = settings_file(work, "gltf.ini", values) if values else None
        label = f"glTF import of {values or 'the defaults'}"
        glb = os.path.join(work, "shape.glb")
        subprocess.run([HOST] + ([path] if path else []) + ["--glb", glb, "--quiet"], check=True)
        faces, _, _, _ = host_shape(path, work)
        triangles = 0
        for quad in (f for unit in faces.values() for f in unit):
            for tri in ((quad[0], quad[1], quad[2]), (quad[0], quad[2], quad[3])):
                u = [b - a for a, b in zip(tri[0], tri[1])]
                v = [b - a for a, b in zip(tri[0], tri[2])]
                n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
                triangles += sum(c * c for c in n) > 0.0
        before = set(bpy.data.objects)
        if not check(bpy.ops.import_scene.gltf(filepath=glb) == {"FINISHED"},
                     f"{label}: the import did not finish"):
            continue
        imported = [o for o in bpy.data.objects if o not in before and o.type == "MESH"]
        got = sum(len(o.data.polygons) for o in imported)
        check(got == triangles, f"{label}: {got} triangles, lumivex-host's OBJ has {triangles}")
        check(all(len(p.vertices) == 3 for o in imported for p in o.data.polygons),
              f"{label}: faces that are no triangles")
        materials = {m for o in imported for m in o.data.materials}
        check(materials and not any(m.use_backface_culling for m in materials),
              f"{label}: a material hides its back faces")
        for obj in imported:
            bpy.data.objects.remove(obj)


def test_platform_without_library():
    mod = sys.modules[MODULE].library
    real = mod.platform_name
    mod.platform_name = lambda: "Plan9 mips"
    # The libraries held open are closed: the next run loads them again.
    mod.release()
    mod.hold()
    try:
        ADD()
        check(False, "a platform without a library raised no error")
    except RuntimeError as error:
        check("no library for Plan9 mips" in str(error), f"the report says {error}")
    finally:
        mod.platform_name = real


def test_no_handle_left():
    """While the add-on is enabled its two libraries stay loaded, each once,
    from memory files; disabling it closes them."""
    ADD(panel_type="4")
    ADD(panel_type="1")
    maps = library_maps()
    files = {m.split()[-2] if m.endswith("(deleted)") else m.split()[-1] for m in maps}
    check(len(files) == 2 and all("memfd:lumivex" in f for f in files),
          f"while enabled, after runs: {maps}")
    bpy.ops.preferences.addon_disable(module=MODULE)
    check(library_maps() == [], f"after disabling: {library_maps()}")
    check(not hasattr(bpy.types, "MESH_OT_primitive_lumivex_add"),
          "the operator is still registered after disabling")
    bpy.ops.preferences.addon_enable(module=MODULE)
    ADD(panel_type="2")
    check(len(bpy.context.active_object.data.materials) == 2, "re-enabled, preset 2 is not 2 units")
    bpy.ops.preferences.addon_disable(module=MODULE)
    check(library_maps() == [], f"after re-enabling and disabling: {library_maps()}")


def test_install_over(work):
    """A new zip installed over the enabled add-on: enabled again, it loads
    the new zip's libraries, and the old ones are closed."""
    bpy.ops.preferences.addon_enable(module=MODULE)
    library_module().run_text(b"[Setup]\nPanelType=4\n")
    old = library_module()._held["open"]
    check(old is not None, "the enabled add-on holds no library after a run")
    # The same zip with 64 bytes more at the end of lumivex_mesh.so (still a
    # library), listed so in its manifest.
    second = os.path.join(work, "second.zip")
    with zipfile.ZipFile(ZIP) as src, zipfile.ZipFile(second, "w") as out:
        manifest_name = f"{MODULE}/libraries.json"
        manifest = json.loads(src.read(manifest_name))
        for item in src.infolist():
            data = src.read(item)
            if item.filename == f"{MODULE}/lumivex_mesh.so":
                data += bytes(64)
                manifest["lumivex_mesh.so"] = {"size": len(data),
                                               "sha256": hashlib.sha256(data).hexdigest()}
                new_size = len(data)
            if item.filename != manifest_name:
                out.writestr(item, data)
        out.writestr(manifest_name, json.dumps(manifest))
    try:
        bpy.ops.preferences.addon_install(filepath=second, overwrite=True)
        bpy.ops.preferences.addon_enable(module=MODULE)
        check(len(library_module().run_text(b"[Setup]\nPanelType=2\n").units) == 2,
              "the new zip's preset 2")
        held = library_module()._held["open"]
        check(held is not None and held is not old and held.files[1].size == new_size,
              f"the new zip's lumivex_mesh is not the one loaded: "
              f"{held and held.files[1].size} bytes, the new {new_size}")
        check(old.files == [], "the old zip's libraries are still open")
        package = sys.modules[MODULE]
        check(all(m.library is library_module() for m in (package.live, package.panel,
                                                          package.exporters)),
              "the new zip's modules use an old library module")
        maps = library_maps()
        files = {m.split()[-2] if m.endswith("(deleted)") else m.split()[-1] for m in maps}
        check(len(files) == 2, f"after installing over: {maps}")
    finally:
        bpy.ops.preferences.addon_install(filepath=ZIP, overwrite=True)
        bpy.ops.preferences.addon_enable(module=MODULE)
        bpy.ops.preferences.addon_disable(module=MODULE)
    check(library_maps() == [], f"after disabling: {library_maps()}")


def test_damaged_library():
    """A truncated lumivex_mesh, and one of another interface, are reported
    when the add-on is enabled, without loading them: Blender goes on."""
    addon = os.path.join(bpy.utils.user_resource("SCRIPTS"), "addons", MODULE)
    mesh_library = os.path.join(addon, "lumivex_mesh.so")
    with open(mesh_library, "rb") as f:
        whole = f.read()
    try:
        with open(mesh_library, "r+b") as f:
            f.truncate(len(whole) // 2)
        try:
            bpy.ops.preferences.addon_enable(module=MODULE)
            check(False, "a truncated lumivex_mesh was not reported")
        except RuntimeError as error:
            check("lumivex_mesh.so is damaged" in str(error), f"the report says {error}")
        check(library_maps() == [], f"the truncated library is mapped: {library_maps()}")
        check(not hasattr(bpy.types, "MESH_OT_primitive_lumivex_add"),
              "the add-on is enabled with a truncated library")
    finally:
        with open(mesh_library, "wb") as f:
            f.write(whole)

    # A library of another interface: the add-on expects another version.
    import importlib
    package = importlib.import_module(MODULE)
    package.__time__ = os.path.getmtime(package.__file__)  # enabling it then takes it as it is
    mod = package.library
    mod.MESH_INTERFACE_VERSION += 1
    try:
        bpy.ops.preferences.addon_enable(module=MODULE)
        check(False, "a lumivex_mesh of another interface was not reported")
    except RuntimeError as error:
        check(f"needs version {mod.MESH_INTERFACE_VERSION}" in str(error),
              f"the report says {error}")
    finally:
        mod.MESH_INTERFACE_VERSION -= 1
    check(library_maps() == [], f"after the mismatch: {library_maps()}")

    # Mended, the add-on is enabled and runs.
    bpy.ops.preferences.addon_enable(module=MODULE)
    ADD(panel_type="4")
    check(len(bpy.context.active_object.data.materials) == 3, "mended, preset 4 is not 3 units")
    bpy.ops.preferences.addon_disable(module=MODULE)


def library_module():
    import importlib
    return importlib.import_module(f"{MODULE}.library")


def test_library_api(work):
    """library.py's calls against lumivex-host: the tables, the values a run
    used, the bytes it read, and the 3MF file."""
    lib = library_module()
    table = lib.settings_table()
    check([k["key"] for k in table] == KEYS, f"the table's keys: {[k['key'] for k in table]}")
    check([k["kind"] for k in table] == ["preset", "bounded", "bounded", "bounded", "switch"],
          f"the kinds: {[k['kind'] for k in table]}")
    for k in table:
        check(k["title"] and k["meaning"] and k["min"] <= k["default"] <= k["max"]
              and k["min"] <= k["useful_max"] <= k["max"], f"the table's row {k}")
    layouts = lib.presets()
    check(len(layouts) == 7 and all(len(p["centres"]) == p["units"] for p in layouts),
          f"the presets: {layouts}")
    check(layouts[4]["units"] == 3 and layouts[4]["radius"] == 0.4921875, f"preset 4 {layouts[4]}")
    help_text = subprocess.run([HOST, "--help"], capture_output=True, text=True, check=True).stdout
    formats = lib.formats()
    names = [f["name"] for f in formats]
    check({"obj", "3mf", "glb", "png"} <= set(names), f"the formats: {names}")
    for f in formats:
        check(not f["option"] or f["option"] in help_text, f"{f['option']} is not in --help")

    # The values in effect as the plug-in read them, and the words.
    cases = [(b"", [0, 1, 8, 2, 0], []),
             (b"[Setup]\nPanelType=3\nPanelTwisted=5\n", [3, 1, 8, 2, 5], []),
             (b"[Setup]\nPanelDimension=9\nPanelCount=$10\n", [0, 1, 16, 2, 0],
              ["PanelDimension=9 is out of range"]),
             (b"[Setup]\nPanelTyp=2\n", [0, 1, 8, 2, 0], ["PanelTyp is not a key"])]
    for data, values, words in cases:
        shape = lib.run_text(data, "mine.ini")
        defaults = {k["key"]: k["default"] for k in table}
        want = dict(zip(KEYS, values)) if data else defaults
        check(shape.values == want, f"{data!r}: values {shape.values}, want {want}")
        check(shape.settings == data, f"{data!r}: the bytes read {shape.settings[:40]!r}")
        for word in words:
            check(any(word in w for w in shape.warnings), f"{data!r}: warnings {shape.warnings}")
        path = os.path.join(work, "api.ini")
        with open(path, "wb") as f:
            f.write(data)
        from_file = lib.run_file(path)
        check(from_file.values == shape.values and from_file.settings == data
              and list(from_file.corners) == list(shape.corners),
              f"{data!r}: the file's run differs from the bytes' run")
    none = lib.run_file(None)
    check(none.values == {k["key"]: k["default"] for k in table} and none.warnings == [],
          f"no settings file: {none.values} {none.warnings}")

    # The 3MF file is lumivex-host's, byte for byte.
    settings = b"[Setup]\nPanelType=4\nPanelCount=12\n"
    path = os.path.join(work, "print.ini")
    with open(path, "wb") as f:
        f.write(settings)
    for thickness, size in ((0, 0), (2.0, 50.0), (0.5, 120.0)):
        out = os.path.join(work, "host.3mf")
        args = [HOST, path, "--3mf", out]
        if thickness:
            args += ["--thickness", str(thickness), "--print-size", str(size)]
        subprocess.run(args, capture_output=True, check=True)
        with open(out, "rb") as f:
            want = f.read()
        got = lib.print_3mf(settings, thickness, size)
        check(got == want, f"3MF at {thickness} mm, {size} mm: {len(got)} bytes, "
              f"lumivex-host {len(want)}")
    # Refused in lumivex-host's words for the same option.
    for thickness, size, reason in ((0.01, 80, "--thickness: 0.01 mm is not from 0.2 to 100 mm"),
                                    (1.2, 1e9,
                                     "--print-size: 1000000000 mm is not from 1 to 10000 mm")):
        try:
            lib.print_3mf(settings, thickness, size)
            check(False, f"3MF at {thickness} mm, {size} mm gave no error")
        except lib.LumivexError as error:
            check(str(error) == reason, f"the error: {error}")


def test_library_bytes_loaded(work):
    """Each library is loaded from the bytes hashed: a file changed after
    the check changes nothing; the mapping is the memory file's or the
    private copy's, never the add-on's file, and the copy goes after the run."""
    lib = library_module()
    plugin_path, mesh_path = lib.library_paths()
    with open(mesh_path, "rb") as f:
        whole = f.read()
    real = lib.checked_bytes

    def then_damaged(path):
        data = real(path)
        if path == mesh_path:
            with open(mesh_path, "wb") as f:
                f.write(whole[:len(whole) // 2])  # a truncated library now
        return data

    lib.checked_bytes = then_damaged
    try:
        shape = lib.run_text(b"[Setup]\nPanelType=2\n")
        check(len(shape.units) == 2, f"a library damaged after its check: units {shape.units}")
    finally:
        lib.checked_bytes = real
        with open(mesh_path, "wb") as f:
            f.write(whole)

    with lib.Library(mesh_path) as loaded:
        maps = library_maps()
        check(loaded.lumivex_shape_interface_version() == lib.MESH_INTERFACE_VERSION,
              "the loaded library's version")
        check(maps and all("memfd:" in m for m in maps), f"loaded from memory: {maps}")
    # Two libraries open at once are two files, each its own.
    plugin_path = lib.library_paths()[0]
    with lib.Library(plugin_path) as plugin, lib.Library(mesh_path) as loaded:
        check(hasattr(plugin, "PluginExecKV7") and not hasattr(plugin, "lumivex_shape_run")
              and hasattr(loaded, "lumivex_shape_run"), "the two libraries are one")
    real_memory = lib.load_from_memory_file
    lib.load_from_memory_file = lambda name, data: None  # as where memory files cannot run
    try:
        library = lib.Library(mesh_path)
        with library:
            folder = library.folder
            maps = library_maps()
            check(folder and (os.stat(folder).st_mode & 0o777) == 0o700,
                  f"the private copy's folder {folder}")
            check(maps and all(f"{folder}/" in m for m in maps), f"loaded from the copy: {maps}")
        check(not os.path.exists(folder), f"the private copy {folder} is left")
        check(len(lib.run_text(b"[Setup]\nPanelType=4\n").units) == 3, "a run from private copies")
    finally:
        lib.load_from_memory_file = real_memory
    check(library_maps() == [], f"after the runs: {library_maps()}")


def test_manifest_damage():
    """Any damage of libraries.json is told in the add-on's own words, which
    end in "install the add-on again", and no library is loaded."""
    lib = library_module()
    manifest = os.path.join(os.path.dirname(lib.__file__), "libraries.json")
    with open(manifest, "rb") as f:
        whole = f.read()
    good = __import__("json").loads(whole)
    name = "lumivex_mesh.so"

    def with_entry(entry):
        listing = dict(good)
        listing[name] = entry
        return __import__("json").dumps(listing).encode()

    cases = [("too long", whole + b" " * (lib.MANIFEST_MAX + 1)),
             ("not JSON", whole[:len(whole) // 2]),
             ("not UTF-8", b"\xff" + whole),
             ("nested too deep", b"[" * 30000 + b"]" * 30000),  # within the size cap
             ("a list", b"[1, 2]"),
             ("no entry for the library", b"{}"),
             ("an entry that is text", with_entry("big")),
             ("a size that is text", with_entry({"size": "12", "sha256": "0" * 64})),
             ("a size too large", with_entry({"size": 10 ** 400, "sha256": "0" * 64})),
             ("a size that is a float", b'{"%s": {"size": 1e999, "sha256": "%s"}}'
              % (name.encode(), b"0" * 64)),
             ("a negative size", with_entry({"size": -1, "sha256": "0" * 64})),
             ("a digest that is a number", with_entry({"size": 12, "sha256": 12})),
             ("a short digest", with_entry({"size": 12, "sha256": "abc"})),
             ("a size that is true", with_entry({"size": True, "sha256": "0" * 64})),
             ("no digest", with_entry({"size": 12}))]
    try:
        for label, data in cases:
            with open(manifest, "wb") as f:
                f.write(data)
            try:
                lib.settings_table()
                check(False, f"a manifest with {label} was not reported")
            except lib.LumivexError as error:
                check(str(error).endswith("install the add-on again from its zip")
                      and "libraries.json" in str(error), f"{label}: the report says {error}")
            except Exception as error:
                check(False, f"{label}: {type(error).__name__} {error}")
            check(library_maps() == [], f"{label}: a library is mapped: {library_maps()}")
        # Running out of memory while reading it is damage too.
        with open(manifest, "wb") as f:
            f.write(whole)
        real = lib.json

        class NoMemory:
            @staticmethod
            def loads(text):
                raise MemoryError()

        lib.json = NoMemory
        try:
            lib.settings_table()
            check(False, "a manifest that runs out of memory was not reported")
        except lib.LumivexError as error:
            check(str(error).endswith("install the add-on again from its zip"), f"{error}")
        finally:
            lib.json = real
    finally:
        with open(manifest, "wb") as f:
            f.write(whole)
    check(len(lib.settings_table()) == len(KEYS), "mended, the manifest is not read")


def main():
    with tempfile.TemporaryDirectory(prefix="lumivex-blender-") as work:
        for test in (test_install, lambda: test_properties(work), lambda: test_sweep(work),
                     test_add_options, lambda: test_import(work),
                     lambda: test_import_refused(work), lambda: test_no_unit(work),
                     lambda: test_redo(work), lambda: test_cycles_render(work),
                     lambda: test_gltf_import(work), test_platform_without_library,
                     test_no_handle_left, lambda: test_install_over(work),
                     test_damaged_library,
                     lambda: test_library_api(work), lambda: test_library_bytes_loaded(work),
                     test_manifest_damage):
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
