/*
 * lumivex_mesh.h - lumivex-host's run of the plug-in and its record handling
 * as a small C library, for hosts that are not written in C++ (the Blender
 * add-on loads it with Python's ctypes): the settings table, the layout
 * presets and the output formats in a person's words, one call that runs the
 * plug-in on a settings file (or on settings bytes) as lumivex-host does and
 * gives the mesh with lumivex-host's faces, unit colours, notes and warning,
 * and the 3MF file lumivex-host prints of it.
 *
 * The library never loads the plug-in. The host does, exactly as
 * lumivex/plugin.h says, and hands its PluginExecKV7 to lumivex_mesh_run,
 * which reads the settings file once (only a regular file, never waiting, at
 * most the plug-in's bound), gives the plug-in a private copy of those bytes
 * and makes the notes and the warning from the same bytes.
 *
 * Everything this library returns is its own: the texts of the tables live
 * as long as the library is loaded, a mesh until lumivex_mesh_free. A host
 * copies what it keeps. No function keeps the caller's memory or throws.
 */
#ifndef LUMIVEX_MESH_H
#define LUMIVEX_MESH_H

#include <stddef.h>
#include <stdint.h>

#if defined(LUMIVEX_BUILDING_MESH) && defined(_WIN32)
#define LUMIVEX_MESH_API __declspec(dllexport)
#elif defined(LUMIVEX_BUILDING_MESH) && defined(__GNUC__)
#define LUMIVEX_MESH_API __attribute__((visibility("default")))
#else
#define LUMIVEX_MESH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface: it changes whenever a function, a type or a
 * meaning here does. A host asks it before any other call and uses the
 * library only when it is the version the host was written for. */
#define LUMIVEX_MESH_INTERFACE_VERSION 3
LUMIVEX_MESH_API int32_t lumivex_mesh_interface_version(void);

/* Bytes of a record: LUMIVEX_GRID_MIN_SIZE. */
LUMIVEX_MESH_API size_t lumivex_record_size(void);

/* Makes lumivex_record_size() bytes at record what lumivex-host hands to the
 * plug-in: zeros, and group number -1 in every column, so that the columns
 * no unit took stay apart. */
LUMIVEX_MESH_API void lumivex_record_prepare(void *record);

/* What kind of value a key holds: the control a front end offers for it. */
#define LUMIVEX_SETTING_PRESET 0  /* one of the layout presets (lumivex_preset_at) */
#define LUMIVEX_SETTING_BOUNDED 1 /* a whole number from min, useful up to useful_max */
#define LUMIVEX_SETTING_SWITCH 2  /* off (0) or on (any other number) */

/* One settings key as a person sees it: its name in section [Setup], the
 * value a missing or unusable text gives, the numbers accepted, the largest
 * with which a unit can still be placed (for a slider's end), what it means,
 * its kind (LUMIVEX_SETTING_...) and what the value is in a few words. */
typedef struct lumivex_setting {
  const char *key;
  int32_t default_value;
  int32_t min;
  int32_t max;
  int32_t useful_max;
  const char *meaning;
  int32_t kind;
  const char *title;
} lumivex_setting;

/* The keys, in the order the plug-in reads them. */
LUMIVEX_MESH_API int32_t lumivex_setting_count(void);

/* Key number index into *setting; 0 when there is no such key. */
LUMIVEX_MESH_API int lumivex_setting_at(int32_t index, lumivex_setting *setting);

/* What value of key number index means, in the words lumivex-host's
 * explanation gives beside it, where a person may not see it at once
 * ("twisted", "flat", "no such preset: no unit is placed"). Writes at most
 * size bytes to text, the words cut to size - 1 and NUL-terminated; returns
 * the words' whole length: 0 (and "") when the value needs no words, is out
 * of the key's range (the plug-in then uses the default) or there is no
 * such key. */
LUMIVEX_MESH_API size_t lumivex_setting_describe(int32_t index, int32_t value, char *text,
                                                 size_t size);

/* One layout preset: how many units it places, their radius, their centres
 * in placing order (x, y, z; the rest zero) and where they sit, in words. */
typedef struct lumivex_preset {
  int32_t units;
  double radius;
  double centres[4][3];
  const char *where;
} lumivex_preset;

/* PanelType 0, 1, ... lumivex_preset_count() - 1 are the presets. */
LUMIVEX_MESH_API int32_t lumivex_preset_count(void);

/* Preset type into *preset; 0 when type is no preset. */
LUMIVEX_MESH_API int lumivex_preset_at(int32_t type, lumivex_preset *preset);

/* One output format lumivex-host writes: its name ("obj"), lumivex-host's
 * option ("--obj"; "" for a file written only beside another), how messages
 * name it ("OBJ"), its media type, its file name's usual ending (".obj"), the
 * format written beside it ("mtl"; "" for none), whether it is made of the
 * mesh (0: the picture, drawn by lumivex-host) and its line of help. */
typedef struct lumivex_format {
  const char *name;
  const char *option;
  const char *label;
  const char *media_type;
  const char *extension;
  const char *companion;
  int32_t mesh;
  const char *help;
} lumivex_format;

/* The formats, in the order lumivex-host's --help lists them. */
LUMIVEX_MESH_API int32_t lumivex_format_count(void);

/* Format number index into *format; 0 when there is no such format. */
LUMIVEX_MESH_API int lumivex_format_at(int32_t index, lumivex_format *format);

/* A finished record as lumivex-host's mesh: its faces with area, as quads
 * in lumivex-host's corner order (the order its OBJ writes), over only the
 * grid points those faces use. Each panel is one face, to be seen from both
 * sides: of the record's back-to-back pairs (the same four corners in the
 * opposite order) only one is a face. */
typedef struct lumivex_mesh {
  int32_t point_count;
  const double *points; /* x, y, z of each point, in grid order (row by row) */
  int32_t face_count;
  const int32_t *corners;     /* four point indexes per face; -1 the fourth of a triangle */
  const int32_t *face_units;  /* each face's group number; -1 where no unit took the column */
  int32_t unit_count;         /* the units the group numbers show, ascending */
  const int32_t *units;       /* each unit's group number */
  const int32_t *unit_faces;  /* each unit's faces with area (0 for a unit without faces) */
  const double *unit_colours; /* lumivex-host's colour of each unit: red, green, blue, 0 to 1 */
  double no_unit_colour[3];   /* lumivex-host's colour of faces no unit took */
  int32_t units_wanted;       /* the units the preset places when all fit */
  const char *notes;          /* lumivex-host's notes on missing units and faces, UTF-8, one a
                                 line, each line ended by '\n'; "" when nothing is missing */
  const char *warning;        /* lumivex-host's words about the settings file, UTF-8, one a
                                 line, lines joined by '\n': why it counts for nothing (it
                                 cannot be read, has no [Setup] section, sets no key), then
                                 each mistake in it (a key that is none, a value not used, a
                                 section that looks like [Setup]); "" for none */
  int32_t value_count;        /* lumivex_setting_count(): the values the run used, */
  const int32_t *values;      /* one per key in the table's order, as the plug-in read them */
  const char *error;          /* why there was no run (the mesh is then empty), UTF-8; "" for a
                                 run */
  const char *settings;       /* the settings bytes the run read (at most the plug-in's bound), */
  size_t settings_size;       /* for a host that shows them; settings_size 0 for none */
  void *internal;             /* the library's own: what lumivex_mesh_free frees */
} lumivex_mesh;

/* The plug-in's entry point, as a host finds it in the plug-in's library. */
typedef void (*lumivex_plugin_exec)(const uint16_t *const *path_cell, void *grid);

/* Runs the plug-in as lumivex-host does: reads the settings file at
 * settings_path (UTF-8; null for a run without one) once - only a regular
 * file, opened so that nothing can make the read wait, at most
 * LUMIVEX_SETTINGS_READ_MAX bytes - hands exec a private copy of those bytes
 * (in a new folder only this user can enter, removed after the run) and a
 * record prepared as lumivex-host prepares it, and gives the finished
 * record's mesh with the notes, the warning (naming the file as
 * settings_path spells it) and the values made from the same bytes. A file
 * that cannot be read is a run on the defaults with a warning that says so.
 * When no run could happen (no private copy) the mesh is empty and error
 * says why. Null when exec is null or memory runs out. */
LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_run(lumivex_plugin_exec exec,
                                                const char *settings_path);

/* The same for settings bytes made in memory: size bytes at settings (more
 * than LUMIVEX_SETTINGS_READ_MAX are cut there, as the plug-in cuts a longer
 * file); settings_name names them in the warning (UTF-8; null: no warning
 * names them, and only the mistakes are told). Null when exec is null, when
 * settings is null but size is not 0, or memory runs out. */
LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_run_text(lumivex_plugin_exec exec, const char *settings,
                                                     size_t size, const char *settings_name);

/* For a host that runs the plug-in itself: the mesh of record
 * (lumivex_record_size() bytes, prepared with lumivex_record_prepare and
 * filled by PluginExecKV7), with the notes and the warning made from the
 * settings bytes the host read itself and handed the plug-in (as a private
 * copy, so that the shape and the words describe one version of the file): settings, size
 * bytes of it (null for a run without a settings file); bounded nonzero when
 * they are only the first LUMIVEX_SETTINGS_READ_MAX bytes of a longer file;
 * settings_name the file's name as the warning gives it (UTF-8; null for
 * none). Null when record is null, when settings is null but size is not
 * 0, or memory runs out. */
LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_from_settings(const void *record, const char *settings,
                                                          size_t size, int bounded,
                                                          const char *settings_name);

/* Frees a mesh of lumivex_mesh_run, lumivex_mesh_run_text or
 * lumivex_mesh_from_settings; null is allowed. */
LUMIVEX_MESH_API void lumivex_mesh_free(lumivex_mesh *mesh);

/* How lumivex-host prints a shape: the thickness of every panel and the
 * length of the shape's largest side, in millimetres; the extruders the units
 * are folded onto (--filaments); the thickness of a footing under the shape in
 * millimetres (--base). 0 for any of them: lumivex-host's default (one
 * extruder per unit, no footing). */
typedef struct lumivex_print_options {
  double thickness;
  double print_size;
  int32_t filaments;
  double base;
} lumivex_print_options;

/* Bytes the library made: size bytes at data, or none and why in error
 * (UTF-8; "" when there are bytes). */
typedef struct lumivex_bytes {
  const uint8_t *data;
  size_t size;
  const char *error;
  void *internal; /* the library's own: what lumivex_bytes_free frees */
} lumivex_bytes;

/* The 3MF file lumivex-host writes of mesh with these options (null: the
 * defaults): every face a closed solid, one object whose parts are the units,
 * each in its colour and on its extruder. A value out of range, or a shape
 * without a face with area ("nothing to export: ..."), gives no bytes and
 * says why. Null when mesh is null or memory runs out. */
LUMIVEX_MESH_API lumivex_bytes *lumivex_mesh_print(const lumivex_mesh *mesh,
                                                   const lumivex_print_options *options);

/* Frees bytes of lumivex_mesh_print; null is allowed. */
LUMIVEX_MESH_API void lumivex_bytes_free(lumivex_bytes *bytes);

/* The material name of a unit, as lumivex-host's exports name it: "unit-N",
 * or "no-unit" for -1. Writes at most size bytes to name, the text cut to
 * size - 1 and NUL-terminated; returns the text's whole length. */
LUMIVEX_MESH_API size_t lumivex_unit_name(int32_t unit, char *name, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* LUMIVEX_MESH_H */
