# SPDX-License-Identifier: MIT
"""The panel of a live shape: in the object's properties and in the 3D view's
sidebar (tab Lumivex). Each setting with the table's title, range and
meaning, what its value means in lumivex-host's words (as the studio's
explanation says it beside the value), the studio's "nothing is drawn at
..." under a slider, and the notes and settings mistakes of the last run."""

import textwrap

import bpy

from lumivex import library

from . import live

# Seconds after the last change before the slider positions that draw
# nothing are worked out (a run per position), as the studio waits.
PROBE_DELAY = 0.25
# Seconds of runs between two chances for the interface to answer.
PROBE_SLICE = 0.03

_probe = {"wanted": None}

# lumivex_mesh's words for (key number, value), asked once each.
_words = {}


def value_words(index, value):
    """What value of key number index means ("" for nothing to say)."""
    key = (index, value)
    if key not in _words:
        if len(_words) > 4096:
            _words.clear()
        try:
            _words[key] = library.describe(index, value)
        except library.LumivexError:
            return ""
    return _words[key]


def probe_later(values):
    """Works out the empty positions for values a moment after the changes
    stop, then redraws the panels."""
    _probe["wanted"] = values
    if bpy.app.timers.is_registered(run_probe):
        bpy.app.timers.unregister(run_probe)
    bpy.app.timers.register(run_probe, first_interval=PROBE_DELAY)


def run_probe():
    """A few runs a call (a run per position, PROBE_SLICE seconds), so that
    the interface keeps answering in between; the panels redrawn after each."""
    values = _probe["wanted"]
    if values is None:
        return None
    _, done = live.empty_positions(values, budget=PROBE_SLICE)
    for window in getattr(bpy.context.window_manager, "windows", []):
        for area in window.screen.areas:
            if area.type in ("PROPERTIES", "VIEW_3D"):
                area.tag_redraw()
    if done:
        _probe["wanted"] = None
        return None
    return 0.0


def wrapped(layout, text, width, icon="NONE"):
    """text as labels, cut into lines that fit width pixels."""
    room = width - (56 if icon != "NONE" else 24)
    chars = max(16, int(room / (7.0 * bpy.context.preferences.view.ui_scale)))
    for i, line in enumerate(textwrap.wrap(text, chars) or [""]):
        layout.label(text=line, icon=icon if i == 0 else "BLANK1" if icon != "NONE" else "NONE")


def meaning_of(setting):
    """The table's meaning, without the title it may begin with (shown above it)."""
    meaning, title = setting["meaning"], setting.get("title") or ""
    if title and meaning.lower().startswith(title.lower() + ": "):
        return meaning[len(title) + 2:]
    return meaning


def draw_settings(layout, obj, width=300):
    """The settings of obj, each with its title, meaning and hint, then the
    notes of the last run."""
    settings = obj.lumivex
    values = live.values_of(settings)
    found = live._empty_cache.get(live.values_key(values))
    sliders = sum(1 for s in live.Table.settings if s["kind"] == "bounded")
    if (found is None or len(found) < sliders) and _probe["wanted"] != values:
        probe_later(values)
    found = found or {}
    # A change that cannot reach the mesh now is refused here, with the reason.
    refusal = live.shared_refusal(obj)
    others = live.shared_users(obj.data)
    if refusal:
        wrapped(layout, refusal[:1].upper() + refusal[1:], width, icon="ERROR")
        layout = layout.column()
        layout.enabled = False
    elif others:
        wrapped(layout, f"The mesh is shared with {live.plural(others, 'other object')}: a "
                "change gives this shape a mesh of its own", width, icon="INFO")
    layout.use_property_decorate = True  # the keyframe dot beside each
    for index, (s, value) in enumerate(zip(live.Table.settings, values)):
        column = layout.column(align=True)
        row = column.row(align=True)
        title = live.title_of(s)
        if s["kind"] == "switch":
            row.prop(settings, live.property_name(s["key"]), text=title)
        else:
            heading = row.column(align=True)
            wrapped(heading, s["key"] if title == s["key"] else f"{title} ({s['key']})", width)
            column.prop(settings, live.property_name(s["key"]), text="")
        words = column.column(align=True)
        words.scale_y = 0.7
        wrapped(words, meaning_of(s), width)
        said = value_words(index, value)
        if said:
            wrapped(words, f"{value}: {said}", width, icon="RIGHTARROW_THIN")
        hint = live.empty_hint(found, s["key"])
        if hint:
            wrapped(words, hint, width, icon="INFO")
        layout.separator(factor=0.5)
    notes = [n for n in settings.notes.split("\n") if n]
    box = layout.box().column(align=True)
    if not notes:
        wrapped(box, f"{len(obj.data.polygons)} faces, nothing missing", width - 16,
                icon="CHECKMARK")
    for line in notes:
        wrapped(box, line, width - 16, icon="ERROR" if line.startswith("cannot") else "INFO")
    if settings.source_path:
        layout.label(text=f"Imported from {bpy.path.basename(settings.source_path)}",
                     icon="FILE_TEXT")


class LumivexPanel:
    bl_label = "Lumivex shape"

    @classmethod
    def poll(cls, context):
        obj = context.object
        return obj is not None and obj.type == "MESH" and obj.lumivex.live

    def draw(self, context):
        draw_settings(self.layout, context.object, context.region.width)


class OBJECT_PT_lumivex(LumivexPanel, bpy.types.Panel):
    """The settings of the Lumivex shape: a change rebuilds its mesh"""
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "object"


class VIEW3D_PT_lumivex(LumivexPanel, bpy.types.Panel):
    """The settings of the Lumivex shape: a change rebuilds its mesh"""
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "Lumivex"


classes = (OBJECT_PT_lumivex, VIEW3D_PT_lumivex)


def register():
    # The libraries stay loaded while the add-on is registered (a rebuild
    # then only runs), and are closed when it is disabled.
    library.hold()
    for cls in classes:
        bpy.utils.register_class(cls)


def unregister():
    if bpy.app.timers.is_registered(run_probe):
        bpy.app.timers.unregister(run_probe)
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
    library.release()
    _words.clear()
