"""The README's picture of the add-on: the seven layout presets side by side,
each added with the add-on's operator, rendered by Cycles on the CPU.

    blender --background --factory-startup --python blender/picture.py -- ZIP OUT.png

scripts/blender-picture.sh runs it in a temporary user profile. Debian's
Blender has no denoiser, so it is off; 128 samples take seconds on a few
cores and well under two minutes on one.
"""

import math
import sys

import bpy

ZIP, OUT = sys.argv[sys.argv.index("--") + 1:][:2]
SPACING = 2.4  # between the presets' centres; each fills a cube 2 wide

bpy.ops.preferences.addon_install(filepath=ZIP)
bpy.ops.preferences.addon_enable(module="lumivex_blender")

# An empty scene: the factory cube, light and camera go.
for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)

# The presets, twisted, two axis sets of four quads each (so that every
# preset places all its units), in a row on x, labelled below.
for preset in range(7):
    x = (preset - 3) * SPACING
    bpy.ops.mesh.primitive_lumivex_add(panel_type=str(preset), panel_dimension=2,
                                       panel_count=4, panel_height=2, panel_twisted=True,
                                       location=(x, 0.0, 0.0), rotation=(0.0, 0.0, 0.0))
    bpy.ops.object.text_add(location=(x, -1.55, -1.0), rotation=(math.radians(60), 0.0, 0.0))
    label = bpy.context.active_object
    label.data.body = f"PanelType {preset}"
    label.data.align_x = "CENTER"
    label.data.size = 0.3

text_material = bpy.data.materials.new("label")
text_material.diffuse_color = (0.03, 0.03, 0.035, 1.0)
text_material.use_nodes = True
text_material.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (
    0.03, 0.03, 0.035, 1.0)
for obj in bpy.data.objects:
    if obj.type == "FONT":
        obj.data.materials.append(text_material)

# A camera from the front and above, orthographic so that the row reads evenly.
bpy.ops.object.camera_add(location=(0.0, -12.0, 8.0), rotation=(math.radians(56), 0.0, 0.0))
camera = bpy.context.active_object
camera.data.type = "ORTHO"
camera.data.ortho_scale = 7 * SPACING + 0.4
bpy.context.scene.camera = camera

# A key light from the upper left and a soft grey sky.
bpy.ops.object.light_add(type="SUN", location=(0.0, 0.0, 10.0),
                         rotation=(math.radians(40), math.radians(-25), math.radians(-30)))
bpy.context.active_object.data.energy = 3.5
world = bpy.data.worlds.new("grey") if bpy.context.scene.world is None else bpy.context.scene.world
bpy.context.scene.world = world
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.82, 0.82, 0.80, 1.0)
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.9

scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 128
scene.cycles.use_denoising = False
scene.render.resolution_x = 1200
scene.render.resolution_y = 400
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGB"
scene.render.image_settings.compression = 100
scene.view_settings.view_transform = "Standard"
scene.render.filepath = OUT
bpy.ops.render.render(write_still=True)
