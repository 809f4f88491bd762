// read_3mf_strict FILE...: lib3mf, an independent reader of 3MF, reads each
// file in strict mode. It fails on any error or warning, on a file with no
// build item, and on a mesh object that is not manifold and oriented; it
// prints each file's mesh objects, triangles and build items.
#include <cstdio>
#include <string>
#include <vector>

#include <Model/COM/NMR_DLLInterfaces.h>

namespace {

// The error lib3mf reports for an instance, as text.
std::string LastError(NMR::PLib3MFBase *instance) {
  DWORD code = 0;
  LPCSTR message = nullptr;
  NMR::lib3mf_getlasterror(instance, &code, &message);
  return std::to_string(code) + " " + (message != nullptr ? message : "(no message)");
}

bool Check(const char *path) {
  NMR::PLib3MFModel *model = nullptr;
  if (NMR::lib3mf_createmodel(&model) != LIB3MF_OK) {
    std::printf("%s: lib3mf makes no model\n", path);
    return false;
  }
  bool ok = true;
  NMR::PLib3MFModelReader *reader = nullptr;
  NMR::lib3mf_model_queryreader(model, "3mf", &reader);
  NMR::lib3mf_reader_setstrictmodeactive(reader, 1);
  if (NMR::lib3mf_reader_readfromfileutf8(reader, path) != LIB3MF_OK) {
    std::printf("%s: not read: %s\n", path, LastError(reader).c_str());
    ok = false;
  }
  DWORD warnings = 0;
  NMR::lib3mf_reader_getwarningcount(reader, &warnings);
  for (DWORD i = 0; i < warnings; ++i) {
    DWORD code = 0;
    std::vector<char> text(1024);
    ULONG needed = 0;
    NMR::lib3mf_reader_getwarningutf8(reader, i, &code, text.data(),
                                      static_cast<ULONG>(text.size()), &needed);
    std::printf("%s: warning %lu: %s\n", path, static_cast<unsigned long>(code), text.data());
    ok = false;
  }
  NMR::lib3mf_release(reader);

  DWORD meshes = 0;
  DWORD triangles = 0;
  NMR::PLib3MFModelResourceIterator *objects = nullptr;
  NMR::lib3mf_model_getmeshobjects(model, &objects);
  BOOL more = 0;
  while (ok && NMR::lib3mf_resourceiterator_movenext(objects, &more) == LIB3MF_OK && more) {
    NMR::PLib3MFModelResource *mesh = nullptr;
    NMR::lib3mf_resourceiterator_getcurrent(objects, &mesh);
    DWORD count = 0;
    NMR::lib3mf_meshobject_gettrianglecount(mesh, &count);
    BOOL sound = 0;
    NMR::lib3mf_meshobject_ismanifoldandoriented(mesh, &sound);
    if (sound == 0) {
      std::printf("%s: mesh object %lu is not manifold and oriented\n", path,
                  static_cast<unsigned long>(meshes));
      ok = false;
    }
    ++meshes;
    triangles += count;
    NMR::lib3mf_release(mesh);
  }
  NMR::lib3mf_release(objects);

  DWORD items = 0;
  NMR::PLib3MFModelBuildItemIterator *build = nullptr;
  NMR::lib3mf_model_getbuilditems(model, &build);
  while (NMR::lib3mf_builditemiterator_movenext(build, &more) == LIB3MF_OK && more) {
    ++items;
  }
  NMR::lib3mf_release(build);
  NMR::lib3mf_release(model);
  if (ok && items == 0) {
    std::printf("%s: no build item\n", path);
    ok = false;
  }
  std::printf("%s: %s: %lu mesh objects, %lu triangles, %lu build items\n", path,
              ok ? "read" : "FAIL", static_cast<unsigned long>(meshes),
              static_cast<unsigned long>(triangles), static_cast<unsigned long>(items));
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_3mf_strict FILE.3mf...\n");
    return 2;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    ok = Check(argv[i]) && ok;
  }
  return ok ? 0 : 1;
}
