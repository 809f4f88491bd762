/* A complete host for the Lumivex plug-in, in C11 for 64-bit Windows: loads
 * lumivex.dll at run time, runs it once on a settings file and prints what
 * came back. With mingw-w64 (or any C11 compiler for Windows):
 *
 *   x86_64-w64-mingw32-gcc -std=c11 -Wall -Wextra -pedantic -Werror -municode
 *       -I include examples/host_windows.c -o host.exe
 *   host.exe lumivex.dll examples\shape.ini
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lumivex/plugin.h"

/* Looks up an export. GetProcAddress returns a generic function pointer;
 * going through void (*)(void) tells the compiler the cast is meant. */
static int find_export(HMODULE lib, const char *name, void (**function)(void)) {
  *function = (void (*)(void))GetProcAddress(lib, name);
  if (*function == NULL) {
    fprintf(stderr, "host: the library does not export %s\n", name);
    return 0;
  }
  return 1;
}

/* Point (row, col) of the record: three little-endian doubles. */
static void point_at(const unsigned char *record, int row, int col, double xyz[3]) {
  memcpy(xyz,
         record + LUMIVEX_GRID_POINTS_OFFSET + (size_t)row * LUMIVEX_GRID_POINT_ROW_STRIDE +
             (size_t)col * LUMIVEX_GRID_POINT_SIZE,
         3 * sizeof(double));
}

/* Group number of (row, col): the unit that took the column. */
static int32_t group_at(const unsigned char *record, int row, int col) {
  int32_t group;
  memcpy(&group,
         record + LUMIVEX_GRID_GROUPS_OFFSET + (size_t)row * LUMIVEX_GRID_GROUP_ROW_STRIDE +
             (size_t)col * LUMIVEX_GRID_GROUP_SIZE,
         sizeof group);
  return group;
}

int wmain(int argc, wchar_t **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: host PLUGIN.dll SETTINGS.ini\n");
    return 2;
  }

  HMODULE lib = LoadLibraryW(argv[1]);
  if (lib == NULL) {
    fprintf(stderr, "host: cannot load the plug-in (error %lu)\n", GetLastError());
    return 1;
  }
  void (*name_function)(void) = NULL;
  void (*exec_function)(void) = NULL;
  if (!find_export(lib, "PluginNameKV7", &name_function) ||
      !find_export(lib, "PluginExecKV7", &exec_function)) {
    FreeLibrary(lib);
    return 1;
  }
  const PluginNameKV7Fn name = (PluginNameKV7Fn)name_function;
  const PluginExecKV7Fn exec = (PluginExecKV7Fn)exec_function;

  /* A full path: the plug-in, like the system's profile functions, looks for
   * a bare file name in the Windows folder, not in the current one. */
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(argv[2], sizeof path / sizeof path[0], path, NULL);
  if (length == 0 || length >= sizeof path / sizeof path[0]) {
    fprintf(stderr, "host: cannot make a full path of the settings file\n");
    FreeLibrary(lib);
    return 1;
  }

  /* The record belongs to the host. The plug-in writes group numbers only in
   * the columns a unit takes, so -1 everywhere marks the others. */
  unsigned char *record = calloc(1, LUMIVEX_GRID_MIN_SIZE);
  if (record == NULL) {
    fprintf(stderr, "host: no memory\n");
    FreeLibrary(lib);
    return 1;
  }
  memset(record + LUMIVEX_GRID_GROUPS_OFFSET, 0xFF,
         LUMIVEX_GRID_GROUPS_END - LUMIVEX_GRID_GROUPS_OFFSET);

  /* wchar_t is UTF-16 on Windows: the path is handed over as it is. */
  const uint16_t *cell = (const uint16_t *)path;
  exec(&cell, record); /* a missing or broken settings file means the defaults */

  printf("display name: ");
  for (const uint16_t *c = name(); *c != 0; ++c) {
    putchar(*c < 0x80 ? (int)*c : '?');
  }
  int32_t rows, columns;
  memcpy(&rows, record + LUMIVEX_GRID_ROW_COUNT_OFFSET, sizeof rows);
  memcpy(&columns, record + LUMIVEX_GRID_COL_COUNT_OFFSET, sizeof columns);
  printf("\nrecord: kind %d, %d rows, %d columns\n", record[LUMIVEX_GRID_KIND_OFFSET], (int)rows,
         (int)columns);

  /* Units are placed from the last column down. */
  for (int col = LUMIVEX_GRID_COLUMNS - 1; col >= LUMIVEX_GRID_COLUMNS - 4; --col) {
    double top[3], bottom[3];
    point_at(record, 0, col, top);
    point_at(record, LUMIVEX_GRID_ROWS - 1, col, bottom);
    printf("column %d, group %d: (%.6f, %.6f, %.6f) to (%.6f, %.6f, %.6f)\n", col,
           (int)group_at(record, 0, col), top[0], top[1], top[2], bottom[0], bottom[1], bottom[2]);
  }
  int taken = 0, units = 0;
  for (int col = 0; col < LUMIVEX_GRID_COLUMNS; ++col) {
    const int32_t group = group_at(record, 0, col);
    taken += group >= 0;
    units = group + 1 > units ? group + 1 : units;
  }
  printf("units: %d, columns taken: %d of %d\n", units, taken, LUMIVEX_GRID_COLUMNS);

  free(record);
  FreeLibrary(lib);
  return 0;
}
