// studio_binding: what the settings studio's WebAssembly module exports
// beyond the shape library's one C interface (lumivex/shape.h), which the
// page calls for everything else - the run, the mesh, the exports, the
// settings and formats tables and the settings edit (the list of exports is
// web/CMakeLists.txt's). Here only what the interface does not give: the
// plug-in's entry point to hand to its run, where the members of its
// records lie, each key explained as lumivex-host --explain does, and a
// print option's text read as lumivex-host reads it, in its words.
#pragma once

#include "lumivex/shape.h"

extern "C" {

// As JSON: the plug-in's display name and version, the settings section,
// each key's accepted range in words, which formats need a face, the grid's
// column count, the picture's background colour, the files each print
// option shapes and how far a footing reaches past the footprint, and
// "layout": the offset of each member of the interface's records and their
// sizes.
const char *studio_extras();

// PluginExecKV7, for lumivex_shape_run_text.
lumivex_plugin_exec studio_plugin_exec();

// What the plug-in makes of size bytes of a settings file, as JSON: each
// key explained as lumivex-host --explain does (key, text found, value,
// why a default was used, what the value means) and its text.
const char *studio_explain(const char *settings, int size);

// lumivex-host's words on the text value given for the print option name
// ("--thickness: 0.1 mm is not from 0.2 to 100 mm", "--filaments: 1.5 is
// not a number"), as it reads its command line; "" when it takes it.
const char *studio_print_check(const char *name, const char *value);
}
