/*
 * shape_library.c - the shape library's C interface (lumivex/shape.h) from a
 * C program on Linux: loads the plug-in and the shape library with dlopen,
 * runs the plug-in on the text of a settings file, prints what the mesh
 * holds and writes it in one of lumivex-host's formats, the same bytes as
 * lumivex-host's file.
 *
 *   cc -std=c11 -I include examples/shape_library.c -o shape_library -ldl
 *   ./shape_library build/host/lumivex.so build/host/lumivex_mesh.so \
 *       examples/shape.ini ply shape.ply
 *
 * Exits with 1 and one line on standard error when a library cannot be
 * loaded or a call fails (the library's own words), 2 for a wrong call.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lumivex/shape.h"

/* The functions this program calls, found in the shape library. */
struct shape_library {
  int32_t (*interface_version)(void);
  lumivex_result (*run_text)(lumivex_plugin_exec, const char *, size_t, const char *,
                             lumivex_shape **);
  lumivex_result (*export_file)(const lumivex_shape *, const char *, const char *,
                                const lumivex_print_options *, lumivex_bytes **);
  void (*shape_free)(lumivex_shape *);
  void (*bytes_free)(lumivex_bytes *);
};

/* Finds name in lib into *function (a function pointer of size bytes); says
 * why not on standard error. */
static int find(void *lib, const char *name, void *function, size_t size) {
  void *symbol = dlsym(lib, name);
  if (symbol == NULL) {
    fprintf(stderr, "shape_library: no %s in the library\n", name);
    return 0;
  }
  memcpy(function, &symbol, size);
  return 1;
}

/* The whole file at path, malloc'ed, its size in *size; NULL when it
 * cannot be read. */
static char *read_file(const char *path, size_t *size) {
  FILE *file = fopen(path, "rb");
  char *text = NULL;
  *size = 0;
  if (file == NULL) {
    return NULL;
  }
  for (;;) {
    char *more = realloc(text, *size + 4096);
    if (more == NULL) {
      break;
    }
    text = more;
    const size_t got = fread(text + *size, 1, 4096, file);
    *size += got;
    if (got < 4096) {
      fclose(file);
      return text;
    }
  }
  fclose(file);
  free(text);
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: shape_library PLUGIN SHAPE_LIBRARY SETTINGS.ini FORMAT FILE\n");
    return 2;
  }
  void *plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void *lib = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL || lib == NULL) {
    fprintf(stderr, "shape_library: %s\n", dlerror());
    return 1;
  }
  lumivex_plugin_exec exec = NULL;
  struct shape_library shape_lib;
  if (!find(plugin, "PluginExecKV7", &exec, sizeof exec) ||
      !find(lib, "lumivex_shape_interface_version", &shape_lib.interface_version,
            sizeof shape_lib.interface_version)) {
    return 1;
  }
  /* The interface asked first: the rest is only known in the version this
   * program was written for. */
  if (shape_lib.interface_version() != LUMIVEX_SHAPE_INTERFACE_VERSION) {
    fprintf(stderr, "shape_library: the library has interface version %d, not %d\n",
            (int)shape_lib.interface_version(), LUMIVEX_SHAPE_INTERFACE_VERSION);
    return 1;
  }
  if (!find(lib, "lumivex_shape_run_text", &shape_lib.run_text, sizeof shape_lib.run_text) ||
      !find(lib, "lumivex_shape_export", &shape_lib.export_file, sizeof shape_lib.export_file) ||
      !find(lib, "lumivex_shape_free", &shape_lib.shape_free, sizeof shape_lib.shape_free) ||
      !find(lib, "lumivex_bytes_free", &shape_lib.bytes_free, sizeof shape_lib.bytes_free)) {
    return 1;
  }

  size_t size = 0;
  char *settings = read_file(argv[3], &size);
  if (settings == NULL) {
    fprintf(stderr, "shape_library: cannot read %s\n", argv[3]);
    return 1;
  }
  lumivex_shape *shape = NULL;
  lumivex_result result = shape_lib.run_text(exec, settings, size, argv[3], &shape);
  free(settings);
  if (result.code != LUMIVEX_OK) {
    fprintf(stderr, "shape_library: %s\n", result.message);
    return 1;
  }
  int32_t triangles = 0;
  for (int32_t f = 0; f < shape->face_count; ++f) {
    triangles += shape->corners[4 * f + 3] < 0;
  }
  printf("points: %d, faces: %d (%d triangles), units: %d of %d\n", (int)shape->point_count,
         (int)shape->face_count, (int)triangles, (int)shape->unit_count, (int)shape->units_wanted);
  for (int32_t u = 0; u < shape->unit_count; ++u) {
    printf("unit %d: %d faces\n", (int)shape->units[u], (int)shape->unit_faces[u]);
  }
  if (shape->warning[0] != '\0') {
    printf("warning: %s\n", shape->warning);
  }

  /* The file, as lumivex-host writes it with no print option given. */
  lumivex_bytes *file = NULL;
  result = shape_lib.export_file(shape, argv[4], argv[5], NULL, &file);
  shape_lib.shape_free(shape);
  if (result.code != LUMIVEX_OK) {
    fprintf(stderr, "shape_library: %s: %s\n", argv[4], result.message);
    return 1;
  }
  FILE *out = fopen(argv[5], "wb");
  const int written = out != NULL && fwrite(file->data, 1, file->size, out) == file->size;
  if (out == NULL || fclose(out) != 0 || !written) {
    fprintf(stderr, "shape_library: cannot write %s\n", argv[5]);
    shape_lib.bytes_free(file);
    return 1;
  }
  printf("wrote %s: %s (%zu bytes)\n", argv[4], argv[5], file->size);
  shape_lib.bytes_free(file);
  return 0;
}
