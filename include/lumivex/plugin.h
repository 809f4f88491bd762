/*
 * lumivex/plugin.h - the contract between a host application and the Lumivex
 * shape-generator plug-in.
 *
 * The plug-in is a dynamic library (lumivex.dll on Windows, lumivex.so
 * elsewhere) that exports exactly two functions with C linkage and
 * undecorated names: PluginNameKV7 and PluginExecKV7. A host loads it at run
 * time (LoadLibraryW/GetProcAddress, dlopen/dlsym), looks both up by name and
 * calls them through the pointer types below; it never links against the
 * library. Loading the library runs no code of the plug-in's own; it starts
 * no threads and no timers.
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
 *   3. The plug-in reads the settings file once (see "Settings" below), fills
 *      the record and returns. It reports no result: a missing or broken
 *      settings file simply means the defaults apply.
 *   4. The record is final when the call returns, on every path.
 *
 * What a run costs and what it leaves alone
 * -----------------------------------------
 *   - Runs keep no state: every run re-reads the settings file, and the
 *     plug-in keeps nothing from one run to the next. With a column step
 *     (PanelHeight) that divides 256 a run rewrites every point of the
 *     record; with any other step it leaves some points as they were and
 *     blends others from them (see below), so what the record held before
 *     the run shows in its result. Calls on different records may overlap,
 *     from any number of threads; two calls on the same record at once
 *     leave that record undefined.
 *     PluginNameKV7 may be called at any time.
 *   - A run allocates no heap memory and takes no locks of its own, and
 *     needs at most LUMIVEX_RUN_STACK_MAX bytes of the calling thread's
 *     stack, so a worker or fibre with a 32 KiB stack can call it. (On
 *     Windows the system's file functions it calls use the process heap
 *     and its lock inside; on Linux they use neither.)
 *   - Its cost is bounded whatever the settings say: a unit that cannot fit
 *     the grid costs nothing, at most LUMIVEX_SETTINGS_READ_MAX bytes of
 *     the settings file are read, and every system call that fails for the
 *     moment is tried again a bounded number of times.
 *   - Floating point: the run sets the default environment for its own work
 *     (round to nearest, no flush-to-zero, no denormals-are-zero, all
 *     exceptions masked) and gives the host's back, flags included, before it
 *     returns. A host that runs with another rounding mode or with FTZ/DAZ set
 *     gets the same record, to the bit, as any other.
 *
 * What the plug-in writes in the record
 * -------------------------------------
 * Only these bytes, and all of them on every run:
 *   - Kind     (offset 0, 1 byte)       = LUMIVEX_GRID_KIND (2)
 *   - RowCount (offset 4, int32)        = LUMIVEX_GRID_ROWS (5)
 *   - ColCount (offset 8, int32)        = LUMIVEX_GRID_COLUMNS (257)
 *   - Points   5 rows x 257 points of three IEEE doubles (x, y, z):
 *              bytes LUMIVEX_GRID_POINTS_OFFSET up to LUMIVEX_GRID_POINTS_END
 *   - Groups   5 rows x 257 int32 group numbers, written only in the columns
 *              that a unit took: bytes LUMIVEX_GRID_GROUPS_OFFSET up to
 *              LUMIVEX_GRID_GROUPS_END
 * Bytes 1 to 3, bytes LUMIVEX_GRID_HEADER_END (12) to 431, everything between
 * the points and the group numbers, and everything past the group numbers
 * belong to the host and are never read or written. All multi-byte values are
 * little-endian.
 *
 * Points of column c in row r are at
 *   LUMIVEX_GRID_POINTS_OFFSET + r * LUMIVEX_GRID_POINT_ROW_STRIDE
 *                              + c * LUMIVEX_GRID_POINT_SIZE
 * and the group number of (r, c) at
 *   LUMIVEX_GRID_GROUPS_OFFSET + r * LUMIVEX_GRID_GROUP_ROW_STRIDE
 *                              + c * LUMIVEX_GRID_GROUP_SIZE.
 * The row strides are fixed by the layout; they do not follow ColCount.
 *
 * With a column step (PanelHeight) that divides 256 - 1, 2, 4, ..., 256 -
 * every point is written, each column of the finished grid is a straight line
 * of 5 points from its row-0 point to its row-4 point, neighbouring columns
 * span the shape's quads, all points lie within -0.9921875 .. 0.9921875 on
 * every axis, and columns that no unit took collapse onto the origin. With
 * any other step the edge rows of the columns that no unit took are set at
 * 256, 256 - step, ... while the interpolation anchors are 0, step, ...: the
 * edge rows of those anchors are not written, the points blended from them
 * depend on what the record held before the run (NaNs included), and the
 * inner rows of the columns above the last multiple of the step are left as
 * they were. A group number tells which unit (0, 1, 2, ... in placing order) a
 * column belongs to; group numbers of columns that no unit took keep whatever
 * the host had put there.
 *
 * Settings
 * --------
 * An INI file; only section [Setup] is read, never written. The file is read
 * once per run, so all five keys come from one version of it, even while it
 * is being replaced. Only a regular file is read: a folder, a device or a
 * FIFO counts as no file, and so does a file that cannot be read to its end.
 * What the path names is checked before it is opened, so a folder, device or
 * FIFO there is never opened. A path replaced by something else between that
 * check and the open can get that other thing opened - read-only, without
 * waiting (a FIFO with no writer does not block it), never as a controlling
 * terminal - but it is checked again once open, closed without a byte read
 * from it, and the path is checked anew. A regular file of size 0 is not read
 * (it counts as empty), so pseudo-files that consume what they give are left
 * as they were. A path longer than LUMIVEX_SETTINGS_PATH_MAX UTF-16 units
 * counts as no file, on every system. An interrupted or busy system call is
 * tried again a bounded number of times; a file whose calls keep failing so
 * counts as no file. A file that changes while it is read is read again, as
 * long as the run's LUMIVEX_SETTINGS_READ_MAX bytes last.
 * On Windows a bare file name (no folder, no drive) is looked for in the
 * Windows folder, as the system's own profile functions do: pass a full path.
 *   PanelType       Layout preset: how many units, how large and where; any
 *                   other number places no unit. Accepted: any integer;
 *                   default 0.
 *   PanelDimension  Axis sets per unit: rings around z, then x, then y.
 *                   Accepted: 0 to 3; default 1.
 *   PanelCount      Panel quads per axis set: spread evenly over a full turn.
 *                   Accepted: 0 or more; default 8.
 *   PanelHeight     Column step: grid columns from one quad edge to the next.
 *                   Accepted: 1 or more; default 2.
 *   PanelTwisted    Twisted: 0 flat; any other integer turns each quad's lower
 *                   edge one step. Accepted: any integer; default 0.
 * Presets 0 to 6 place 1, 2, 2, 3, 3, 4 and 4 units.
 * Integers may be decimal or hexadecimal ($1F, 0x1F, x1F). A missing file,
 * section or key, a value that is not a number, or a value outside the range
 * shown keeps the default. A value is cut at LUMIVEX_SETTINGS_VALUE_MAX
 * UTF-16 units, as the Windows lookup cuts it, and only what is left counts:
 * "0000...07" longer than that reads as 0. The file may be UTF-16 (little- or
 * big-endian) or UTF-8 with a byte-order mark, or single-byte text (Windows
 * code page 1252).
 */
#ifndef LUMIVEX_PLUGIN_H
#define LUMIVEX_PLUGIN_H

#include <stdint.h>

/* Version of the plug-in and of this contract. */
#define LUMIVEX_VERSION_MAJOR 1
#define LUMIVEX_VERSION_MINOR 1
#define LUMIVEX_VERSION_PATCH 0
#define LUMIVEX_VERSION "1.1.0"

/* Declares an export. Hosts see plain declarations (they look the functions
 * up at run time and must never link them); only the plug-in's own build,
 * which defines LUMIVEX_BUILDING_PLUGIN, marks them for export. */
#if defined(LUMIVEX_BUILDING_PLUGIN) && defined(_WIN32)
#define LUMIVEX_API __declspec(dllexport)
#elif defined(LUMIVEX_BUILDING_PLUGIN) && defined(__GNUC__)
#define LUMIVEX_API __attribute__((visibility("default")))
#else
#define LUMIVEX_API
#endif

/* Record layout, in bytes from the start of the record. */
#define LUMIVEX_GRID_KIND_OFFSET 0
#define LUMIVEX_GRID_ROW_COUNT_OFFSET 4
#define LUMIVEX_GRID_COL_COUNT_OFFSET 8
#define LUMIVEX_GRID_HEADER_END 12 /* end of the three header fields */
#define LUMIVEX_GRID_ROWS 5
#define LUMIVEX_GRID_COLUMNS 257
#define LUMIVEX_GRID_POINT_SIZE 24 /* three IEEE doubles */
#define LUMIVEX_GRID_POINTS_OFFSET 432
#define LUMIVEX_GRID_POINT_ROW_STRIDE 6168
#define LUMIVEX_GRID_POINTS_END 31272
#define LUMIVEX_GRID_GROUP_SIZE 4 /* one int32 */
#define LUMIVEX_GRID_GROUPS_OFFSET 3302884
#define LUMIVEX_GRID_GROUP_ROW_STRIDE 1028
#define LUMIVEX_GRID_GROUPS_END 3308024
#define LUMIVEX_GRID_MIN_SIZE LUMIVEX_GRID_GROUPS_END

/* Values the plug-in writes into the header. */
#define LUMIVEX_GRID_KIND 2

/* Stack a run needs at most, in bytes, on the thread that calls it. */
#define LUMIVEX_RUN_STACK_MAX (32 * 1024)

/* Bytes of the settings file read at most in one run, counting every time a
 * file that changed while it was read is read again. A file of exactly this
 * size is read whole; of a larger one only these first bytes count, and the
 * line they end in is cut off. */
#define LUMIVEX_SETTINGS_READ_MAX 67108864 /* 64 MiB */

/* Longest settings path, in UTF-16 units without the NUL; a longer one counts
 * as no file. The run converts the path on its own stack: to UTF-8 on Linux,
 * up to the 4,095 bytes the system takes (4 KiB; a longer one counts as no
 * file), 2 bytes a unit plus the Windows folder on Windows (4.5 KiB), within
 * LUMIVEX_RUN_STACK_MAX. */
#define LUMIVEX_SETTINGS_PATH_MAX 2047

/* Longest settings value read, in UTF-16 units: the rest of a longer value is
 * cut off before it is read as a number (a quoted value of exactly this
 * length loses one unit more, with its closing quote). */
#define LUMIVEX_SETTINGS_VALUE_MAX 2047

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
