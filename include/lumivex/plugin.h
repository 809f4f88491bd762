/*
 * lumivex/plugin.h - the contract between a host application and the Lumivex
 * shape-generator plug-in.
 *
 * The plug-in is a dynamic library (lumivex.dll on Windows, lumivex.so
 * elsewhere) that exports exactly two functions with C linkage and
 * undecorated names: PluginNameKV7 and PluginExecKV7. A host loads it at run
 * time (LoadLibraryW/GetProcAddress, dlopen/dlsym), looks both up by name and
 * calls them through the pointer types below. Loading the library runs no code
 * of the plug-in's own; it starts no threads and no timers.
 *
 * One run
 * -------
 *   1. The host allocates a shape grid record (LUMIVEX_GRID_MIN_SIZE bytes or
 *      more, 8-byte aligned) and keeps it; the plug-in never allocates, frees
 *      or keeps a reference to it.
 *   2. The host puts the address of a UTF-16LE, NUL-terminated settings-file
 *      path into one pointer-sized cell and calls
 *      PluginExecKV7(&cell, record). The plug-in reads the cell and the path
 *      text during the call only.
 *   3. The plug-in reads the settings file (see "Settings" below), fills the
 *      record and returns. It reports no result: a missing or broken settings
 *      file simply means the defaults apply.
 *   4. The record is final when the call returns.
 *
 * Runs do not influence each other: every run re-reads the settings and
 * rewrites everything it owns. Calls must not overlap: the host serialises
 * PluginExecKV7 (it keeps module-level state without locks). PluginNameKV7 may
 * be called at any time.
 *
 * What the plug-in writes in the record
 * -------------------------------------
 * Only these bytes, and all of them on every run:
 *   - Kind     (offset 0, 1 byte)       = 2
 *   - RowCount (offset 4, int32)        = 5
 *   - ColCount (offset 8, int32)        = 257
 *   - Points   5 rows x 257 points of three IEEE doubles (x, y, z):
 *              bytes LUMIVEX_GRID_POINTS_OFFSET up to LUMIVEX_GRID_POINTS_END
 *   - Groups   5 rows x 257 int32 group numbers, written only in the columns
 *              that a unit took: bytes LUMIVEX_GRID_GROUPS_OFFSET up to
 *              LUMIVEX_GRID_GROUPS_END
 * Bytes 1 to 3, bytes 12 to 431, everything between the points and the group
 * numbers, and everything past the group numbers belong to the host and are
 * never read or written. All multi-byte values are little-endian.
 *
 * Points of column c in row r are at
 *   LUMIVEX_GRID_POINTS_OFFSET + r * LUMIVEX_GRID_POINT_ROW_STRIDE
 *                              + c * LUMIVEX_GRID_POINT_SIZE
 * and the group number of (r, c) at
 *   LUMIVEX_GRID_GROUPS_OFFSET + r * LUMIVEX_GRID_GROUP_ROW_STRIDE + c * 4.
 * The row strides are fixed by the layout; they do not follow ColCount.
 *
 * With a column step (PanelHeight) that divides 256 - 1, 2, 4, ..., 256 -
 * every point is written, each column of the finished grid is a straight line
 * of 5 points from its row-0 point to its row-4 point, neighbouring columns
 * span the shape's quads, all points lie within -0.9921875 .. 0.9921875 on
 * every axis, and columns that no unit took collapse onto the origin. With
 * any other step the interpolation works on a coarser set of columns and
 * leaves the inner rows of the columns above the last multiple of the step as
 * they were. A group number tells which unit (0, 1, 2, ... in placing order) a
 * column belongs to; group numbers of columns that no unit took keep whatever
 * the host had put there.
 *
 * Settings
 * --------
 * An INI file; only section [Setup] is read, never written. On Windows it is
 * read through GetPrivateProfileStringW, which looks for a bare file name in
 * the Windows folder: pass a full path.
 *   PanelType      layout preset 0..6 (other values place no unit)  default 0
 *   PanelDimension axis sets per unit, 0..3                          default 1
 *   PanelCount     panel quads per axis set, 0 or more               default 8
 *   PanelHeight    column step between anchor columns, 1 or more     default 2
 *   PanelTwisted   0 flat, any other integer twisted                 default 0
 * Integers may be decimal or hexadecimal ($1F, 0x1F, x1F). A missing file,
 * section or key, a value that is not a number, or a value outside the range
 * shown keeps the default.
 */
#ifndef LUMIVEX_PLUGIN_H
#define LUMIVEX_PLUGIN_H

#include <stdint.h>

/* Export macro: the plug-in's own build defines LUMIVEX_BUILDING_PLUGIN. */
#if defined(_WIN32)
#if defined(LUMIVEX_BUILDING_PLUGIN)
#define LUMIVEX_API __declspec(dllexport)
#else
#define LUMIVEX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define LUMIVEX_API __attribute__((visibility("default")))
#else
#define LUMIVEX_API
#endif

/* Record layout, in bytes from the start of the record. */
#define LUMIVEX_GRID_KIND_OFFSET 0
#define LUMIVEX_GRID_ROW_COUNT_OFFSET 4
#define LUMIVEX_GRID_COL_COUNT_OFFSET 8
#define LUMIVEX_GRID_ROWS 5
#define LUMIVEX_GRID_COLUMNS 257
#define LUMIVEX_GRID_POINT_SIZE 24
#define LUMIVEX_GRID_POINTS_OFFSET 432
#define LUMIVEX_GRID_POINT_ROW_STRIDE 6168
#define LUMIVEX_GRID_POINTS_END 31272
#define LUMIVEX_GRID_GROUPS_OFFSET 3302884
#define LUMIVEX_GRID_GROUP_ROW_STRIDE 1028
#define LUMIVEX_GRID_GROUPS_END 3308024
#define LUMIVEX_GRID_MIN_SIZE LUMIVEX_GRID_GROUPS_END

/* Values the plug-in writes into the header. */
#define LUMIVEX_GRID_KIND 2

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the display name, "Lumivex,7", as NUL-terminated UTF-16. The text
 * lives in the library's read-only data for as long as the library is loaded,
 * always at the same address; the host must not free or change it. */
LUMIVEX_API const uint16_t *PluginNameKV7(void);

/* Runs the generator once. path_cell is the address of one pointer-sized cell
 * holding the address of the settings-file path (UTF-16LE, NUL-terminated); a
 * null cell, or a null path in it, means "no settings file". grid is the
 * host's record (see above); a null grid makes the call do nothing. Returns
 * when the record is final. Never throws, never exits, never writes outside
 * the bytes listed above. */
LUMIVEX_API void PluginExecKV7(const uint16_t *const *path_cell, void *grid);

/* Pointer types for hosts that look the functions up at run time. */
typedef const uint16_t *(*PluginNameKV7Fn)(void);
typedef void (*PluginExecKV7Fn)(const uint16_t *const *path_cell, void *grid);

#ifdef __cplusplus
}
#endif

#endif /* LUMIVEX_PLUGIN_H */
