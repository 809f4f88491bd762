/* A complete host for the Lumivex plug-in, in C11 for Linux: loads the
 * library at run time, runs it once on a settings file and prints what came
 * back.
 *
 *   cc -std=c11 -Wall -Wextra -pedantic -Werror -I include examples/host.c -o lumivex-c-host -ldl
 *   ./lumivex-c-host build/host/lumivex.so examples/shape.ini
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lumivex/plugin.h"

/* Looks up an export. ISO C has no conversion from the object pointer dlsym
 * returns to a function pointer, so the address is copied into one. */
static int find_export(void *lib, const char *name, void *function, size_t size) {
  void *address = dlsym(lib, name);
  if (address == NULL || size != sizeof address) {
    fprintf(stderr, "host: the library does not export %s\n", name);
    return 0;
  }
  memcpy(function, &address, size);
  return 1;
}

/* UTF-8 text as NUL-terminated UTF-16, the way the plug-in takes a path;
 * NULL when it is not valid UTF-8 or memory runs out. */
static uint16_t *utf16_from_utf8(const char *text) {
  const unsigned char *s = (const unsigned char *)text;
  uint16_t *out = malloc((strlen(text) + 1) * sizeof *out);
  size_t n = 0;
  if (out == NULL) {
    return NULL;
  }
  while (*s != 0) {
    uint32_t c = *s++;
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    int bad = (c & 0xC0) == 0x80 || c >= 0xF8;
    if (more > 0) {
      c &= 0x3Fu >> more;
    }
    for (; more > 0 && !bad; --more, ++s) {
      bad = (*s & 0xC0) != 0x80;
      c = (c << 6) | (*s & 0x3Fu);
    }
    if (bad || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      free(out);
      return NULL;
    }
    if (c >= 0x10000) { /* a surrogate pair */
      out[n++] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
      c = 0xDC00 + ((c - 0x10000) & 0x3FF);
    }
    out[n++] = (uint16_t)c;
  }
  out[n] = 0;
  return out;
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

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PLUGIN.so SETTINGS.ini\n", argv[0]);
    return 2;
  }

  /* A path with a slash, so that dlopen does not search the library path. */
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "host: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  PluginNameKV7Fn name = NULL;
  PluginExecKV7Fn exec = NULL;
  if (!find_export(lib, "PluginNameKV7", &name, sizeof name) ||
      !find_export(lib, "PluginExecKV7", &exec, sizeof exec)) {
    dlclose(lib);
    return 1;
  }

  /* The record belongs to the host. The plug-in writes group numbers only in
   * the columns a unit takes, so -1 everywhere marks the others. */
  unsigned char *record = calloc(1, LUMIVEX_GRID_MIN_SIZE);
  uint16_t *path = utf16_from_utf8(argv[2]);
  if (record == NULL || path == NULL) {
    fprintf(stderr, "host: %s\n", path == NULL ? "the settings path is not UTF-8" : "no memory");
    free(record);
    free(path);
    dlclose(lib);
    return 1;
  }
  memset(record + LUMIVEX_GRID_GROUPS_OFFSET, 0xFF,
         LUMIVEX_GRID_GROUPS_END - LUMIVEX_GRID_GROUPS_OFFSET);

  const uint16_t *cell = path;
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

  free(path);
  free(record);
  dlclose(lib);
  return 0;
}
