/*
 * lumivex_mesh.h - lumivex-host's record handling as a small C library, for
 * hosts that are not written in C++ (the Blender add-on loads it with
 * Python's ctypes): the record a host hands to the plug-in, the settings
 * table and layout presets in a person's words, and a finished record as a
 * mesh with lumivex-host's faces, unit colours and notes.
 *
 * The library never loads or calls the plug-in. The host does, exactly as
 * lumivex/plugin.h says, on a record it owns and prepared with
 * lumivex_record_prepare, and then hands the finished record here.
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
#define LUMIVEX_MESH_INTERFACE_VERSION 2
LUMIVEX_MESH_API int32_t lumivex_mesh_interface_version(void);

/* Bytes of a record: LUMIVEX_GRID_MIN_SIZE. */
LUMIVEX_MESH_API size_t lumivex_record_size(void);

/* Makes lumivex_record_size() bytes at record what lumivex-host hands to the
 * plug-in: zeros, and group number -1 in every column, so that the columns
 * no unit took stay apart. */
LUMIVEX_MESH_API void lumivex_record_prepare(void *record);

/* One settings key as a person sees it: its name in section [Setup], the
 * value a missing or unusable text gives, the numbers accepted, the largest
 * with which a unit can still be placed (for a slider's end) and what it
 * means. */
typedef struct lumivex_setting {
  const char *key;
  int32_t default_value;
  int32_t min;
  int32_t max;
  int32_t useful_max;
  const char *meaning;
} lumivex_setting;

/* The keys, in the order the plug-in reads them. */
LUMIVEX_MESH_API int32_t lumivex_setting_count(void);

/* Key number index into *setting; 0 when there is no such key. */
LUMIVEX_MESH_API int lumivex_setting_at(int32_t index, lumivex_setting *setting);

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

/* A finished record as lumivex-host's mesh: its faces with area, as quads
 * in lumivex-host's corner order (the order its OBJ writes), over only the
 * grid points those faces use. Each panel is one face, to be seen from both
 * sides: of the record's back-to-back pairs (the same four corners in the
 * opposite order) only one is a face. */
typedef struct lumivex_mesh {
  int32_t point_count;
  const double *points; /* x, y, z of each point, in grid order (row by row) */
  int32_t face_count;
  const int32_t *corners;     /* four point indexes per face */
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
  void *internal;             /* the library's own: what lumivex_mesh_free frees */
} lumivex_mesh;

/* The mesh of record (lumivex_record_size() bytes, prepared with
 * lumivex_record_prepare and filled by PluginExecKV7). settings_path is the
 * UTF-16 path the run was given (NUL-terminated; null for none): it is read
 * again, as lumivex-host reads it, for the notes and the warning. Any UTF-16
 * is taken: a surrogate that is not half of a pair shows as U+FFFD in the
 * warning, and outside Windows (whose names may hold one) names no file,
 * as for the plug-in. Null when record is null or memory runs out. */
LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_from_record(const void *record,
                                                        const uint16_t *settings_path);

/* The same, with the notes and the warning made from the settings bytes the
 * host read itself and handed the plug-in (as a private copy, so that the
 * shape and the words describe one version of the file): settings, size
 * bytes of it (null for a run without a settings file); bounded nonzero when
 * they are only the first LUMIVEX_SETTINGS_READ_MAX bytes of a longer file;
 * settings_name the file's name as the warning gives it (UTF-8; null for
 * none). Null when record is null, when settings is null but size is not
 * 0, or memory runs out. */
LUMIVEX_MESH_API lumivex_mesh *lumivex_mesh_from_settings(const void *record, const char *settings,
                                                          size_t size, int bounded,
                                                          const char *settings_name);

/* Frees a mesh of lumivex_mesh_from_record or lumivex_mesh_from_settings; null is allowed. */
LUMIVEX_MESH_API void lumivex_mesh_free(lumivex_mesh *mesh);

/* The material name of a unit, as lumivex-host's exports name it: "unit-N",
 * or "no-unit" for -1. Writes at most size bytes to name, the text cut to
 * size - 1 and NUL-terminated; returns the text's whole length. */
LUMIVEX_MESH_API size_t lumivex_unit_name(int32_t unit, char *name, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* LUMIVEX_MESH_H */
