// studio_binding: the plug-in and lumivex-host's record handling as a
// WebAssembly module for the settings studio. Every figure, reason and colour
// the page shows comes from here, computed by the same sources as the library
// and lumivex-host; the page only draws and edits text.
//
// One run: the page hands over the bytes of a settings file; they become the
// file /studio/settings.ini of the module's in-memory file system, and
// PluginExecKV7 runs on that path exactly as a host calls it, through the
// shape layer's one run (RunShape), as lumivex-host runs it: the settings
// explained, the record as a mesh, the notes and the mistakes; the shape
// layer's writers then make its exports' bytes.
#pragma once

#include <cstdint>

extern "C" {

// What the page needs before any run, as JSON: the plug-in's display name and
// version, the settings section and table (key, the kind of control it takes:
// "preset", "bounded" or "switch", default, accepted range), the output
// formats the module writes (name, label, media type, extension, the format
// written beside it, and whether a file of it needs a face), the layout
// presets, the grid's column count, the most quads a unit can have, the
// picture's background colour and the colour of faces in columns no unit
// took; the print options (name, lumivex-host's option, kind, range,
// default, unit, meaning) and how far a footing reaches past the footprint.
const char *studio_about();

// Runs the plug-in on a settings file of size bytes, on a record as
// lumivex-host hands it over (NewRecord: zeros, group numbers -1) when fill
// is negative, else on one whose every byte was fill. Returns 1 when the run
// happened, 0 when the settings could not be put into the file system.
int studio_run(const char *settings, int size, int fill);

// The latest run as JSON: each key explained as `lumivex-host --explain` does
// (and its text), the header, the units the group numbers show with their
// faces and lumivex-host's colours for them (UnitColour, and the legend's
// 8-bit swatch), the units the preset wants, faces, bounding box, and
// lumivex-host's notes on missing units and faces (ShapeNotes), the settings
// file's mistakes, and the warning when only defaults apply (or null).
const char *studio_report();

// The latest run's grid points (x, y, z doubles, row by row) and their count.
const double *studio_points();
int studio_point_count();

// The latest run's faces with area as triangles, four int32 each: three point
// indexes and the face's unit (its group number; -1 where no unit took the
// column).
// Each face gives two triangles in a row, (a, b, c) then (a, c, d), as
// lumivex-host's FaceTriangles splits the quad (a, b, c, d).
const std::int32_t *studio_triangles();
int studio_triangle_count();

// The latest run's record, LUMIVEX_GRID_MIN_SIZE bytes.
const std::uint8_t *studio_record();
int studio_record_size();

// The latest run's mesh as lumivex-host writes it, in a format of the output
// formats table that the module writes (studio_about's "formats"; a 3MF as
// lumivex-host --3mf writes it by default); an OBJ's "mtllib" line names
// materialFile. Returns the file's size, or -1 with the reason in studio_export_error();
// studio_export_data() holds the bytes.
// The print options (thickness, printSize, filaments, base; 0: not given)
// make a 3MF as lumivex-host --3mf with those options writes it, and an STL
// of solids when a thickness is given, as lumivex-host --stl --thickness.
int studio_export(const char *format, const char *materialFile, double thickness, double printSize,
                  int filaments, double base);

// lumivex-host's words on value (text) given for the print option name
// ("--thickness: 0.1 mm is not from 0.2 to 100 mm"); "" when it takes it.
const char *studio_print_check(const char *name, const char *value);
const char *studio_export_data();
const char *studio_export_error();
}
