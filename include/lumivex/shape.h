/*
 * lumivex/shape.h - the shape library's one public C interface, for every
 * front end that is not lumivex-host itself (the studio's WebAssembly module,
 * the Blender add-on and Python through ctypes, C programs such as
 * examples/shape_library.c): run the plug-in, read the record as a mesh,
 * export it in any of lumivex-host's formats, describe the settings and the
 * print options, and edit a settings text as the plug-in reads it.
 *
 * The library never loads the plug-in. The host does, exactly as
 * lumivex/plugin.h says, and hands its PluginExecKV7 to lumivex_shape_run,
 * which reads the settings file once (only a regular file, never waiting, at
 * most the plug-in's bound), gives the plug-in a private copy of those bytes
 * and makes the notes and the warning from the same bytes.
 *
 * Results. Every call that can fail returns a lumivex_result: a code
 * (LUMIVEX_OK, 0, or one of the failures below) and a message, UTF-8 on one
 * line, "" for LUMIVEX_OK. The message is the library's: it stays valid
 * until the next call of this library on the same thread, so a host copies
 * it before calling again. A call that makes something gives it through its
 * last argument, a pointer the call writes only when it returns LUMIVEX_OK;
 * on any failure the pointed-to memory is left as it was.
 *
 * Everything else the library returns is its own too: the texts of the
 * tables live as long as the library is loaded, a shape until
 * lumivex_shape_free, bytes until lumivex_bytes_free. A host copies what it
 * keeps. No function keeps the caller's memory or throws.
 */
#ifndef LUMIVEX_SHAPE_H
#define LUMIVEX_SHAPE_H

#include <stddef.h>
#include <stdint.h>

#if defined(LUMIVEX_BUILDING_SHAPE) && defined(_WIN32)
#define LUMIVEX_SHAPE_API __declspec(dllexport)
#elif defined(LUMIVEX_BUILDING_SHAPE) && defined(__GNUC__)
#define LUMIVEX_SHAPE_API __attribute__((visibility("default")))
#else
#define LUMIVEX_SHAPE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface: it changes whenever a function, a type or a
 * meaning here does. A host asks it before any other call and uses the
 * library only when it is the version the host was written for. */
#define LUMIVEX_SHAPE_INTERFACE_VERSION 5
LUMIVEX_SHAPE_API int32_t lumivex_shape_interface_version(void);

/* What a call did: LUMIVEX_OK, or why it did nothing. */
#define LUMIVEX_OK 0
#define LUMIVEX_INVALID_ARGUMENT                                                                   \
  1                             /* a null pointer, a size without bytes, a text that               \
                                   cannot be written where it goes */
#define LUMIVEX_OUT_OF_MEMORY 2 /* memory ran out */
#define LUMIVEX_CANNOT_READ                                                                        \
  3                                 /* the settings could not be read, or copied for the           \
                                       plug-in to read (no run happened) */
#define LUMIVEX_OUT_OF_RANGE 4      /* an index, or a print option, outside what is accepted */
#define LUMIVEX_NOTHING_TO_EXPORT 5 /* the shape has no face with area for a mesh's file */
#define LUMIVEX_UNKNOWN_FORMAT 6    /* no such output format */
#define LUMIVEX_NO_SUCH_KEY 7       /* no such settings key */
#define LUMIVEX_UNEXPECTED 8        /* a failure the library did not foresee */

typedef struct lumivex_result {
  int32_t code;        /* LUMIVEX_OK or one of the failures above */
  const char *message; /* "" for LUMIVEX_OK; else why, as lumivex-host words it */
} lumivex_result;

/* Bytes of a record: LUMIVEX_GRID_MIN_SIZE. */
LUMIVEX_SHAPE_API size_t lumivex_record_size(void);

/* Makes lumivex_record_size() bytes at record what lumivex-host hands to the
 * plug-in: zeros, and group number -1 in every column, so that the columns
 * no unit took stay apart. Nothing for a null record. */
LUMIVEX_SHAPE_API void lumivex_record_prepare(void *record);

/* --- The settings --- */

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
LUMIVEX_SHAPE_API int32_t lumivex_setting_count(void);

/* Key number index into *setting: LUMIVEX_OUT_OF_RANGE when there is no
 * such key. */
LUMIVEX_SHAPE_API lumivex_result lumivex_setting_at(int32_t index, lumivex_setting *setting);

/* What value of key number index means, in the words lumivex-host's
 * explanation gives beside it, where a person may not see it at once
 * ("twisted", "flat", "no such preset: no unit is placed"). Writes at most
 * size bytes to text, the words cut to size - 1 and NUL-terminated; returns
 * the words' whole length: 0 (and "") when the value needs no words, is out
 * of the key's range (the plug-in then uses the default) or there is no
 * such key. */
LUMIVEX_SHAPE_API size_t lumivex_setting_describe(int32_t index, int32_t value, char *text,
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
LUMIVEX_SHAPE_API int32_t lumivex_preset_count(void);

/* Preset type into *preset: LUMIVEX_OUT_OF_RANGE when type is no preset. */
LUMIVEX_SHAPE_API lumivex_result lumivex_preset_at(int32_t type, lumivex_preset *preset);

/* Bytes the library made: size bytes at data. */
typedef struct lumivex_bytes {
  const uint8_t *data;
  size_t size;
  void *internal; /* the library's own: what lumivex_bytes_free frees */
} lumivex_bytes;

/* Frees bytes this library made; null is allowed. */
LUMIVEX_SHAPE_API void lumivex_bytes_free(lumivex_bytes *bytes);

/* The settings text of size bytes at settings (any of the encodings the
 * plug-in reads: UTF-16 with its byte-order mark, UTF-8 with one, or
 * single-byte text) with key set to value (UTF-8), into *edited: exactly as
 * the plug-in reads it - in the first [Setup] section, the first line of the
 * key there (names without regard to case, blanks as the plug-in trims
 * them) takes the value after its "=" and every other byte stays as it was;
 * a section without the key gets a line after its last line that is not
 * blank, a text without the section gets it at its end, with the text's own
 * line ends and encoding. The plug-in then reads value for key (a value with
 * blanks at its ends, or wrapped in quotes, is written in quotes so that it
 * reads back whole). LUMIVEX_NO_SUCH_KEY for a key that is not one of the
 * settings table's; LUMIVEX_INVALID_ARGUMENT for a value with a line break
 * or a NUL, one the text's encoding cannot hold, or longer than the plug-in
 * reads. */
LUMIVEX_SHAPE_API lumivex_result lumivex_settings_set(const char *settings, size_t size,
                                                      const char *key, const char *value,
                                                      lumivex_bytes **edited);

/* --- The output formats and the print options --- */

/* One output format lumivex-host writes: its name ("obj"), lumivex-host's
 * option ("--obj"; "" for a file written only beside another), how messages
 * name it ("OBJ"), its media type, its file name's usual ending (".obj"), the
 * format written beside it ("mtl"; "" for none), whether it is made of the
 * mesh (0: the picture) and its line of help. */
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
LUMIVEX_SHAPE_API int32_t lumivex_format_count(void);

/* Format number index into *format: LUMIVEX_OUT_OF_RANGE when there is no
 * such format. */
LUMIVEX_SHAPE_API lumivex_result lumivex_format_at(int32_t index, lumivex_format *format);

/* How lumivex-host prints and draws a shape, its options of the same names
 * (lumivex_print_option_at describes each):
 * the thickness of every panel and the length of the shape's largest side
 * in millimetres (--thickness, --print-size); the extruders the units are
 * folded onto (--filaments); the thickness of a footing under the shape in
 * millimetres (--base); the picture's width and height in pixels (--size)
 * and whether it shows the whole cube the plug-in fills (--true-scale).
 * 0 for any of them: the option not given, lumivex-host's default. As in
 * lumivex-host, an STL file holds the printable solids when a thickness is
 * given, the faces otherwise. */
typedef struct lumivex_print_options {
  double thickness;
  double print_size;
  int32_t filaments;
  double base;
  int32_t picture_size;
  int32_t true_scale;
} lumivex_print_options;

/* What kind of value a print option takes. */
#define LUMIVEX_OPTION_REAL 0   /* a number with decimals */
#define LUMIVEX_OPTION_WHOLE 1  /* a whole number */
#define LUMIVEX_OPTION_SWITCH 2 /* given (nonzero) or not */

/* One of lumivex_print_options's options, described as the settings are:
 * its name ("thickness"), lumivex-host's option ("--thickness"), its kind
 * (LUMIVEX_OPTION_...), the values accepted (min to max), its value when not
 * given (default_words says it when it is no number: "one per unit",
 * "none"; "" otherwise), its unit ("mm", "pixels"; "" for none), what it is
 * in a few words and its line of lumivex-host's --help. */
typedef struct lumivex_print_option {
  const char *name;
  const char *option;
  int32_t kind;
  double min;
  double max;
  double default_value;
  const char *default_words;
  const char *unit;
  const char *meaning;
  const char *help;
} lumivex_print_option;

/* The options, in the order of lumivex_print_options's fields and of
 * lumivex-host's --help. */
LUMIVEX_SHAPE_API int32_t lumivex_print_option_count(void);

/* Option number index into *option: LUMIVEX_OUT_OF_RANGE when there is no
 * such option. */
LUMIVEX_SHAPE_API lumivex_result lumivex_print_option_at(int32_t index,
                                                         lumivex_print_option *option);

/* LUMIVEX_OK when every option given in *options (null: none) is within
 * its range, else LUMIVEX_OUT_OF_RANGE and the first that is not, in
 * lumivex-host's words ("--thickness: 0.05 mm is not from 0.2 to 100 mm").
 * lumivex_shape_export makes the same check. */
LUMIVEX_SHAPE_API lumivex_result lumivex_print_options_check(const lumivex_print_options *options);

/* --- The run and its shape --- */

/* A finished record as lumivex-host's mesh, and what lumivex-host says of
 * the run: its faces with area over only the grid points those faces use.
 * Each face is four point indexes in lumivex-host's corner order (the order
 * its OBJ file writes them); a face that is a triangle has -1 as its fourth.
 * Each panel is one face, to be seen from both sides: of the record's
 * back-to-back pairs (the same corners in the opposite order) only one is a
 * face. */
typedef struct lumivex_shape {
  int32_t point_count;
  const double *points; /* x, y, z of each point, in grid order (row by row) */
  int32_t face_count;
  const int32_t *corners;     /* four point indexes per face; the fourth -1 for a triangle */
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
  const char *settings;       /* the settings bytes the run read (at most the plug-in's bound), */
  size_t settings_size;       /* for a host that shows them; settings_size 0 for none */
  void *internal;             /* the library's own: what lumivex_shape_free frees */
} lumivex_shape;

/* The plug-in's entry point, as a host finds it in the plug-in's library. */
typedef void (*lumivex_plugin_exec)(const uint16_t *const *path_cell, void *grid);

/* Runs the plug-in as lumivex-host does, into *shape: reads the settings file
 * at settings_path (UTF-8; null for a run without one) once - only a regular
 * file, opened so that nothing can make the read wait, at most
 * LUMIVEX_SETTINGS_READ_MAX bytes - hands exec a private copy of those bytes
 * (in a new folder only this user can enter, removed after the run) and a
 * record prepared as lumivex-host prepares it, and gives the finished
 * record's mesh with the notes, the warning (naming the file as
 * settings_path spells it) and the values made from the same bytes. A file
 * that cannot be read is a run on the defaults with a warning that says so.
 * LUMIVEX_CANNOT_READ when the private copy cannot be made (then the plug-in
 * is not run); LUMIVEX_INVALID_ARGUMENT for a null exec or shape. */
LUMIVEX_SHAPE_API lumivex_result lumivex_shape_run(lumivex_plugin_exec exec,
                                                   const char *settings_path,
                                                   lumivex_shape **shape);

/* The same for settings bytes made in memory: size bytes at settings (more
 * than LUMIVEX_SETTINGS_READ_MAX are cut there, as the plug-in cuts a longer
 * file); settings_name names them in the warning (UTF-8; null: no warning
 * names them, and only the mistakes are told). LUMIVEX_INVALID_ARGUMENT as
 * above, and when settings is null but size is not 0. */
LUMIVEX_SHAPE_API lumivex_result lumivex_shape_run_text(lumivex_plugin_exec exec,
                                                        const char *settings, size_t size,
                                                        const char *settings_name,
                                                        lumivex_shape **shape);

/* For a host that runs the plug-in itself: the shape of record
 * (lumivex_record_size() bytes, prepared with lumivex_record_prepare and
 * filled by PluginExecKV7), with the notes and the warning made from the
 * settings bytes the host read itself and handed the plug-in (as a private
 * copy, so that the shape and the words describe one version of the file):
 * settings, size bytes of it (null for a run without a settings file);
 * bounded nonzero when they are only the first LUMIVEX_SETTINGS_READ_MAX
 * bytes of a longer file; settings_name the file's name as the warning gives
 * it (UTF-8; null for none). LUMIVEX_INVALID_ARGUMENT for a null record or
 * shape, or a null settings with a size that is not 0. */
LUMIVEX_SHAPE_API lumivex_result lumivex_shape_from_record(const void *record, const char *settings,
                                                           size_t size, int32_t bounded,
                                                           const char *settings_name,
                                                           lumivex_shape **shape);

/* Frees a shape of this library; null is allowed. */
LUMIVEX_SHAPE_API void lumivex_shape_free(lumivex_shape *shape);

/* The file lumivex-host writes of shape in format (a name of the formats
 * table: "obj", "ply", ...) with these options (null: none given), into
 * *file: the same bytes as lumivex-host's file. file_name is the file's name
 * as lumivex-host would be given it (UTF-8; null: "shape" and the format's
 * extension): an OBJ file names its material file after it ("shape.obj"
 * names "shape.mtl", which format "mtl" makes). LUMIVEX_UNKNOWN_FORMAT for a
 * name not in the table; LUMIVEX_OUT_OF_RANGE for an option out of its range
 * (lumivex_print_options_check's words); LUMIVEX_NOTHING_TO_EXPORT for a
 * mesh's file of a shape without a face with area. */
LUMIVEX_SHAPE_API lumivex_result lumivex_shape_export(const lumivex_shape *shape,
                                                      const char *format, const char *file_name,
                                                      const lumivex_print_options *options,
                                                      lumivex_bytes **file);

/* The material name of a unit, as lumivex-host's exports name it: "unit-N",
 * or "no-unit" for -1. Writes at most size bytes to name, the text cut to
 * size - 1 and NUL-terminated; returns the text's whole length. */
LUMIVEX_SHAPE_API size_t lumivex_unit_name(int32_t unit, char *name, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* LUMIVEX_SHAPE_H */
