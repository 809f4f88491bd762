"""Draws docs/blender-panel.png: a live shape in Blender's 3D view with its
settings panel open in the sidebar (tab Lumivex). Blender runs with its
interface (under Xvfb: scripts/blender-panel-picture.sh), the add-on is
installed from the zip into a temporary profile, the sidebar's Lumivex tab
is clicked, and the 3D view's area is saved as a screenshot once the panel
has been drawn.

    blender --factory-startup --enable-event-simulate EMPTY.blend \
        --python blender/panel_picture.py -- ZIP OUT.png
"""

import sys

import addon_utils
import bpy

ZIP, OUT = sys.argv[sys.argv.index("--") + 1:][:2]


def view_area():
    window = bpy.context.window_manager.windows[0]
    area = max((a for a in window.screen.areas if a.type == "VIEW_3D"),
               key=lambda a: a.width * a.height)
    return window, area


def prepare():
    bpy.ops.preferences.addon_install(filepath=ZIP)
    addon_utils.enable("lumivex_blender", default_set=True)
    lumivex = sys.modules["lumivex_blender"]
    for obj in list(bpy.data.objects):
        if obj.type == "MESH":
            bpy.data.objects.remove(obj)
    obj = lumivex.add_shape(bpy.context, panel_type=4, panel_dimension=2, panel_count=5,
                            panel_twisted=True)
    obj.modifiers.new("Thickness", "SOLIDIFY").thickness = 0.02
    lumivex.live.empty_positions(lumivex.live.values_of(obj.lumivex))
    window, area = view_area()
    space = area.spaces.active
    space.show_region_ui = True
    space.shading.type = "SOLID"
    space.shading.color_type = "MATERIAL"
    space.overlay.show_floor = True
    with bpy.context.temp_override(window=window, area=area,
                                   region=next(r for r in area.regions if r.type == "WINDOW")):
        bpy.ops.view3d.view_selected()
    space.region_3d.view_distance *= 1.5
    watch_panel()
    bpy.app.timers.register(choose_tab, first_interval=1.0)


# Whether the sidebar has drawn the Lumivex panel since the last click.
drawn = {"panel": False, "tries": 0}


def watch_panel():
    """Notes each time the sidebar's Lumivex panel is drawn."""
    panel = sys.modules["lumivex_blender"].panel.VIEW3D_PT_lumivex
    draw = panel.draw

    def noted(self, context):
        drawn["panel"] = True
        draw(self, context)
    panel.draw = noted


def choose_tab():
    """Clicks down the sidebar's tab strip (Blender's simulated events: the
    program runs with --enable-event-simulate) until the Lumivex tab is open."""
    if drawn["panel"]:
        bpy.app.timers.register(shoot, first_interval=1.0)
        return None
    window, area = view_area()
    sidebar = next(r for r in area.regions if r.type == "UI")
    if drawn["tries"] == 0:  # wider: its left edge dragged to the left
        edge, y = sidebar.x + 4, sidebar.y + sidebar.height // 2
        window.event_simulate(type="MOUSEMOVE", value="NOTHING", x=edge, y=y)
        window.event_simulate(type="LEFTMOUSE", value="PRESS", x=edge, y=y)
        window.event_simulate(type="MOUSEMOVE", value="NOTHING", x=edge - 170, y=y)
        window.event_simulate(type="LEFTMOUSE", value="RELEASE", x=edge - 170, y=y)
    x = sidebar.x + sidebar.width - 9
    y = area.y + area.height - 60 - 12 * drawn["tries"]
    drawn["tries"] += 1
    if y < area.y:
        print("panel_picture: no Lumivex tab found in the sidebar")
        bpy.ops.wm.quit_blender()
        return None
    window.event_simulate(type="MOUSEMOVE", value="NOTHING", x=x, y=y)
    window.event_simulate(type="LEFTMOUSE", value="PRESS", x=x, y=y)
    window.event_simulate(type="LEFTMOUSE", value="RELEASE", x=x, y=y)
    return 0.3


def shoot():
    window, area = view_area()
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.screen.screenshot_area(filepath=OUT)
    print(f"panel_picture: wrote {OUT}")
    bpy.ops.wm.quit_blender()
    return None


bpy.app.timers.register(prepare, first_interval=0.5)
