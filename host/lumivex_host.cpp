// lumivex-host: runs the plug-in the way a host does - loads the library at
// run time, hands it a settings path and a zeroed record - then works only
// from the record: a summary, mesh exports and a picture.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "lumivex/plugin.h"
#include "uMeshExport.h"
#include "uPluginLoader.h"
#include "uSettingsExplain.h"
#include "uShapeMesh.h"
#include "uShapeRender.h"

namespace {

using namespace lumivex::host;

constexpr int kExitFailure = 1;

struct TOptions {
  std::string Settings;
  std::string Plugin;
  std::string Obj, Ply, Stl, Png, Json;
  int Size = 800;
  bool Explain = false;
  bool Quiet = false;
};

// One line on standard error, the way every failure is reported.
int Fail(const std::string &message) {
  std::cerr << "lumivex-host: " << message << '\n';
  return kExitFailure;
}

std::string DisplayName(const std::uint16_t *name) {
  if (name == nullptr) {
    return "(none)";
  }
  std::string out;
  for (std::size_t i = 0; name[i] != 0 && i < 256; ++i) {
    out += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  }
  return out;
}

std::string FormatPoint(const TVec3 &p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p[0], p[1], p[2]);
  return text;
}

// "wrote KIND: FILE", aligned with the summary.
void Wrote(const std::string &what, const std::string &file) {
  std::cout << "wrote " << what << ':' << std::string(11 - what.size(), ' ') << file << '\n';
}

void Summarise(std::ostream &out, const TLoadedPlugin &plugin, const std::string &name,
               const TOptions &options, const TShapeMesh &mesh) {
  const std::string &settings = options.Settings;
  out << "plug-in:          " << plugin.Path().string() << '\n';
  out << "display name:     " << name << '\n';
  out << "settings:         " << (settings.empty() ? "none" : settings) << '\n';
  out << "units placed:     " << mesh.Units.size() << '\n';
  out << "faces with area:  " << mesh.Faces.size() << '\n';
  if (const auto box = FaceBounds(mesh)) {
    out << "bounding box:     " << FormatPoint(box->Min) << " to " << FormatPoint(box->Max) << '\n';
  } else {
    out << "bounding box:     empty\n";
  }
}

int Run(const TOptions &options) {
  std::optional<std::filesystem::path> settings;
  std::u16string settingsText;
  if (!options.Settings.empty()) {
    settings = options.Settings;
    try {
      settingsText = settings->u16string();
    } catch (const std::exception &) {
      return Fail("settings path is not valid UTF-8: " + options.Settings);
    }
  }

  const std::filesystem::path pluginPath =
      options.Plugin.empty() ? DefaultPluginPath() : std::filesystem::path(options.Plugin);
  const TLoadedPlugin plugin(pluginPath);
  if (!plugin.Ok()) {
    return Fail(plugin.Error());
  }

  const std::string name = DisplayName(plugin.Name()());
  std::vector<std::uint8_t> record(LUMIVEX_GRID_MIN_SIZE, 0);
  std::vector<std::uint16_t> path(settingsText.begin(), settingsText.end());
  path.push_back(0);
  const std::uint16_t *cell = settings ? path.data() : nullptr;
  plugin.Exec()(&cell, record.data());

  const TShapeMesh mesh = MeshFromRecord(record.data());
  if (!options.Quiet) {
    Summarise(std::cout, plugin, name, options, mesh);
  }
  if (options.Explain) {
    std::cout << FormatExplanations(ExplainSettings(settings));
  }

  std::string error;
  const auto write = [&](const std::string &file, auto writer, const char *what) {
    if (file.empty()) {
      return true;
    }
    if (!writer(mesh, file, error)) {
      return false;
    }
    if (!options.Quiet) {
      Wrote(what, file);
    }
    return true;
  };
  if (!write(options.Obj, WriteObj, "OBJ") || !write(options.Ply, WritePly, "PLY") ||
      !write(options.Stl, WriteStl, "STL") || !write(options.Json, WriteJson, "JSON")) {
    return Fail(error);
  }
  if (!options.Png.empty()) {
    if (!WritePng(RenderShape(mesh, options.Size), options.Png, error)) {
      return Fail(error);
    }
    if (!options.Quiet) {
      Wrote("PNG", options.Png + " (" + std::to_string(options.Size) + " x " +
                       std::to_string(options.Size) + ")");
    }
  }
  return 0;
}

// Parses the command line and runs; every failure ends in one line and a
// non-zero exit.
int Main(int argc, char **argv) {
  CLI::App app{"Runs the Lumivex shape-generator plug-in as a host does, then summarises, exports "
               "and draws the shape it made.",
               "lumivex-host"};
  app.footer("Examples:\n"
             "  lumivex-host                                  defaults, summary only\n"
             "  lumivex-host examples/shape.ini --png shape.png --obj shape.obj\n"
             "  lumivex-host settings.ini --explain           what each key gave\n"
             "  lumivex-host settings.ini --json record.json --quiet\n");
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return "lumivex-host: " + std::string(e.what()) + " (see --help)\n";
  });

  TOptions options;
  app.add_option("settings", options.Settings,
                 "INI settings file handed to the plug-in; without one the plug-in's defaults "
                 "apply (e.g. examples/shape.ini)")
      ->type_name("FILE")
      ->check(CLI::ExistingFile);
  app.add_option("--plugin", options.Plugin,
                 "plug-in library to load; by default the one built beside this program "
                 "(e.g. --plugin build/gcc/lumivex.so)")
      ->type_name("PATH");
  app.add_option("--obj", options.Obj, "write the mesh as Wavefront OBJ (e.g. --obj shape.obj)")
      ->type_name("FILE");
  app.add_option("--ply", options.Ply, "write the mesh as binary PLY (e.g. --ply shape.ply)")
      ->type_name("FILE");
  app.add_option("--stl", options.Stl, "write the mesh as binary STL (e.g. --stl shape.stl)")
      ->type_name("FILE");
  app.add_option("--png", options.Png, "draw the shape into a PNG picture (e.g. --png shape.png)")
      ->type_name("FILE");
  app.add_option("--size", options.Size,
                 "width and height of the picture in pixels (e.g. --size 400)")
      ->type_name("PIXELS")
      ->capture_default_str()
      ->check(CLI::Range(16, 8192));
  app.add_option("--json", options.Json,
                 "write the whole record - header, points, group numbers - as JSON "
                 "(e.g. --json record.json)")
      ->type_name("FILE");
  app.add_flag("--explain", options.Explain,
               "show, for each settings key, the text found, the value used and why a default "
               "was used (e.g. settings.ini --explain)");
  app.add_flag("--quiet", options.Quiet, "print nothing but errors (e.g. --png shape.png --quiet)");

  CLI11_PARSE(app, argc, argv);
  return Run(options);
}

} // namespace

int main(int argc, char **argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception &e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}
