// lumivex-host end to end: its summary and explanations, every way to call it
// wrongly, and its exports and picture as independent readers see them.
#include <sys/wait.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support.h"
#include "uBuildShape.h"
#include "uPanelConfig.h"

namespace lumivex {
namespace {

struct TResult {
  int Status;
  std::string Out;
  std::string Err;
};

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Quotes text for the shell.
std::string Quote(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

class HostCli : public testing::Test {
protected:
  // Runs a shell command line, capturing its output and exit status.
  TResult Shell(const std::string &command) {
    const std::filesystem::path out = dir_.Path() / "stdout.txt";
    const std::filesystem::path err = dir_.Path() / "stderr.txt";
    const int raw = std::system(
        (command + " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null")
            .c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
  }

  // Runs lumivex-host with arguments (each quoted).
  TResult Host(const std::vector<std::string> &args) {
    std::string command = Quote(LUMIVEX_HOST_PATH);
    for (const std::string &arg : args) {
      command += " " + Quote(arg);
    }
    return Shell(command);
  }

  std::string Settings(const std::string &name, const std::string &text) {
    return dir_.Write(name, text).string();
  }

  std::string Out(const std::string &name) { return (dir_.Path() / name).string(); }

  test::TempDir dir_;
};

// The value after "label:" in a summary.
std::string Field(const std::string &summary, const std::string &label) {
  const std::regex line("(^|\n)" + label + ": *([^\n]*)");
  std::smatch match;
  return std::regex_search(summary, match, line) ? match[2].str() : "(missing)";
}

TEST_F(HostCli, SummaryWithoutSettings) {
  const TResult r = Host({});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(Field(r.Out, "display name"), "Lumivex,7");
  EXPECT_EQ(Field(r.Out, "settings"), "none");
  EXPECT_EQ(Field(r.Out, "units placed"), "1");
  EXPECT_EQ(Field(r.Out, "faces with area"), "64"); // 8 quads, each 2 columns by 4 rows
  EXPECT_EQ(Field(r.Out, "bounding box"),
            "(-0.992188, -0.992188, -0.992188) to (0.992188, 0.992188, 0.992188)");
  EXPECT_NE(Field(r.Out, "plug-in").find("lumivex.so"), std::string::npos);
}

TEST_F(HostCli, UnitsPlacedByEveryPreset) {
  const int units[] = {1, 2, 2, 3, 3, 4, 4, 0};
  for (int type = 0; type <= 7; ++type) {
    const TResult r =
        Host({Settings("p.ini", "[Setup]\nPanelType=" + std::to_string(type) + "\n")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Field(r.Out, "units placed"), std::to_string(units[type])) << type;
  }
  EXPECT_EQ(Field(Host({Settings("p.ini", "[Setup]\nPanelType=7\n")}).Out, "bounding box"),
            "empty");
}

TEST_F(HostCli, ExplainSaysWhyEachDefaultWasUsed) {
  const TResult r = Host({Settings("e.ini", "[Setup]\nPanelType=abc\nPanelDimension=7\n"
                                            "PanelHeight=0\nPanelTwisted=-1\n"),
                          "--explain", "--quiet"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string expected[] = {
      R"(PanelType +text "abc" +value 0 \(default: not a number\))",
      R"(PanelDimension +text "7" +value 1 \(default: a dimension must be 0 to 3\))",
      R"(PanelCount +text "" +value 8 \(default: no such key\))",
      R"(PanelHeight +text "0" +value 2 \(default: a column step must be 1 or more\))",
      R"(PanelTwisted +text "-1" +value -1, twisted)",
  };
  std::istringstream lines(r.Out);
  for (const std::string &pattern : expected) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line;
  }
  EXPECT_NE(Host({"--explain"}).Out.find("(default: no settings file)"), std::string::npos);
  EXPECT_NE(
      Host({Settings("n.ini", "[Other]\nPanelType=5\n"), "--explain"})
          .Out.find("PanelType       text \"\"          value 0 (default: no [Setup] section)"),
      std::string::npos);
  EXPECT_NE(Host({Settings("v.ini", "[Setup]\nPanelType=\n"), "--explain"})
                .Out.find("(default: an empty value)"),
            std::string::npos);
}

TEST_F(HostCli, EveryWrongCallGivesOneLineAndFails) {
  const std::string text = Settings("text.so", "not a library\n");
  const std::string ini = Settings("ok.ini", "[Setup]\n");
  const std::vector<std::vector<std::string>> calls = {
      {"--bogus"},
      {"--size", "abc"},
      {"--size", "5"},
      {"--size"},
      {Out("missing.ini")},
      {ini, ini},
      {"--plugin", Out("missing.so")},
      {"--plugin", dir_.Path().string()},
      {"--plugin", text},
      {"--plugin", LUMIVEX_NOT_A_PLUGIN_PATH},
      {"--png", Out("no/such/folder/x.png")},
      {"--obj", Out("no/such/folder/x.obj")},
      {"--json", dir_.Path().string()},
  };
  for (const auto &args : calls) {
    const TResult r = Host(args);
    std::string call;
    for (const std::string &a : args) {
      call += a + " ";
    }
    EXPECT_NE(r.Status, 0) << call;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << call << "\n" << r.Err;
    EXPECT_EQ(r.Err.rfind("lumivex-host: ", 0), 0u) << call << "\n" << r.Err;
  }
  EXPECT_NE(Host({"--plugin", LUMIVEX_NOT_A_PLUGIN_PATH}).Err.find("PluginExecKV7"),
            std::string::npos);
}

TEST_F(HostCli, HelpShowsEveryOptionWithAnExample) {
  const TResult r = Host({"--help"});
  ASSERT_EQ(r.Status, 0);
  for (const char *option : {"--plugin", "--obj", "--ply", "--stl", "--png", "--size", "--json",
                             "--explain", "--quiet"}) {
    // The option's entry runs up to the next line that starts another option.
    const std::size_t at = r.Out.find(std::string("  ") + option);
    ASSERT_NE(at, std::string::npos) << option;
    const std::string entry = r.Out.substr(at, r.Out.find("\n  -", at + 1) - at);
    EXPECT_NE(entry.find("(e.g. "), std::string::npos) << entry;
  }
}

// The statistics "assimp info" printed, as label -> text.
std::map<std::string, std::string> AssimpInfo(const TResult &r) {
  std::map<std::string, std::string> stats;
  std::istringstream lines(r.Out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      stats.emplace(line.substr(0, colon), value); // the first of a label counts
    }
  }
  return stats;
}

TEST_F(HostCli, MeshExportsLoadInAssimp) {
  if (Shell("command -v assimp").Status != 0) {
    if (std::getenv("CI") != nullptr) {
      FAIL() << "assimp (assimp-utils) is missing";
    }
    GTEST_SKIP() << "assimp (assimp-utils) is not installed";
  }
  const std::string settings =
      Settings("s.ini", "[Setup]\nPanelType=6\nPanelDimension=2\nPanelCount=4\nPanelTwisted=1\n");
  const TResult run =
      Host({settings, "--obj", Out("m.obj"), "--ply", Out("m.ply"), "--stl", Out("m.stl")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const int faces = std::stoi(Field(run.Out, "faces with area"));
  ASSERT_GT(faces, 0);
  for (const char *file : {"m.obj", "m.ply", "m.stl"}) {
    const TResult info = Shell("assimp info " + Quote(Out(file)));
    ASSERT_EQ(info.Status, 0) << file << info.Err;
    const auto stats = AssimpInfo(info);
    EXPECT_EQ(stats.at("Faces"), std::to_string(2 * faces)) << file; // triangulated on import
  }
  // OBJ keeps the units apart: one mesh per "g unit-N" group.
  EXPECT_EQ(AssimpInfo(Shell("assimp info " + Quote(Out("m.obj")))).at("Meshes"), "4");
}

TEST_F(HostCli, JsonIsTheRecordToTheBit) {
  const std::string settings =
      Settings("j.ini", "[Setup]\nPanelType=4\nPanelDimension=3\nPanelCount=5\nPanelTwisted=1\n");
  ASSERT_EQ(Host({settings, "--json", Out("r.json"), "--quiet"}).Status, 0);
  const nlohmann::json json = nlohmann::json::parse(ReadFile(Out("r.json")));

  std::vector<std::uint8_t> bytes(sizeof(TShapeGrid), 0);
  auto *grid = reinterpret_cast<TShapeGrid *>(bytes.data());
  BuildShape(grid, LoadSettings(test::TPathCell(std::filesystem::path(settings)).Text()));
  EXPECT_EQ(json["kind"], 2);
  EXPECT_EQ(json["rows"], 5);
  EXPECT_EQ(json["columns"], 257);
  for (int row = 0; row < kGridRows; ++row) {
    for (int col = 0; col < kGridStride; ++col) {
      for (int axis = 0; axis < 3; ++axis) {
        ASSERT_EQ(json["points"][row][col][axis].get<double>(), grid->Points[row][col][axis]);
      }
      ASSERT_EQ(json["groups"][row][col].get<int>(), grid->Groups[row][col]);
    }
  }
}

struct TPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;
};

TPicture DecodePng(const std::string &path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  TPicture picture;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    return picture;
  }
  image.format = PNG_FORMAT_RGB;
  picture.Rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr) == 0) {
    return {};
  }
  picture.Width = static_cast<int>(image.width);
  picture.Height = static_cast<int>(image.height);
  return picture;
}

// Hue of a pixel in degrees, rounded to 10; -1 for greys.
int HueBucket(const std::uint8_t *p) {
  const int hi = std::max({p[0], p[1], p[2]});
  const int lo = std::min({p[0], p[1], p[2]});
  if (hi - lo < 24) {
    return -1;
  }
  double h;
  if (hi == p[0]) {
    h = 60.0 * (p[1] - p[2]) / (hi - lo);
  } else if (hi == p[1]) {
    h = 60.0 * (p[2] - p[0]) / (hi - lo) + 120;
  } else {
    h = 60.0 * (p[0] - p[1]) / (hi - lo) + 240;
  }
  return static_cast<int>(std::lround((h < 0 ? h + 360 : h) / 10.0)) % 36;
}

TEST_F(HostCli, PictureShowsTheShapeAsAPersonWould) {
  struct Case {
    int preset;
    int units;
  };
  for (const Case c : {Case{0, 1}, Case{3, 3}, Case{6, 4}}) {
    const std::string settings =
        Settings("p.ini", "[Setup]\nPanelType=" + std::to_string(c.preset) + "\n");
    ASSERT_EQ(Host({settings, "--png", Out("p.png"), "--size", "300", "--quiet"}).Status, 0);
    const TPicture picture = DecodePng(Out("p.png"));
    ASSERT_EQ(picture.Width, 300);
    ASSERT_EQ(picture.Height, 300);

    const std::uint8_t *corner = picture.Rgb.data();
    int minX = 300, maxX = -1, minY = 300, maxY = -1;
    std::set<int> shades;
    std::map<int, int> hues;
    int shapePixels = 0;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        const std::uint8_t *p = &picture.Rgb[(y * 300 + x) * 3];
        if (std::equal(p, p + 3, corner)) {
          continue;
        }
        ++shapePixels;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        shades.insert(p[0] + p[1] + p[2]);
        ++hues[HueBucket(p)];
      }
    }
    // The shape fills a good part of the frame, centred.
    EXPECT_GT(shapePixels, 300 * 300 / 8) << c.preset;
    EXPECT_NEAR((minX + maxX) / 2.0, 150, 15) << c.preset;
    EXPECT_NEAR((minY + maxY) / 2.0, 150, 15) << c.preset;
    EXPECT_GT(maxX - minX, 150) << c.preset;
    // Lit from a side: many shades. One hue per unit, each a real share.
    EXPECT_GT(shades.size(), 20u) << c.preset;
    int majorHues = 0;
    for (const auto &[hue, count] : hues) {
      majorHues += (hue >= 0 && count > shapePixels / 20) ? 1 : 0;
    }
    EXPECT_EQ(majorHues, c.units) << c.preset;
  }
}

} // namespace
} // namespace lumivex
