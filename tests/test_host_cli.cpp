// lumivex-host end to end: its summary, warnings, notes and explanations,
// every way to call it wrongly, and its exports and picture as independent
// readers see them.
#include <elf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "damaged_plugin.h"
#include "host_cli.h"
#include "support.h"
#include "uBuildShape.h"
#include "uHostVersion.h"
#include "uPanelConfig.h"
#include "uShapeRender.h"

namespace lumivex {
namespace {

using test::Field;
using test::Fields;
using test::HostCli;
using test::Quote;
using test::ReadFile;
using test::TResult;

// The text with every run of spaces made one space.
std::string Squeeze(const std::string &text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') {
      out += c;
    }
  }
  return out;
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST_F(HostCli, SummaryWithoutSettings) {
  const TResult r = Host({});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(Field(r.Out, "display name"), "Lumivex,7");
  EXPECT_EQ(Field(r.Out, "settings"), "none");
  // 8 quads, each 2 columns by 4 rows
  EXPECT_EQ(Field(r.Out, "units placed"), "1 (unit 0: 32 faces)");
  EXPECT_EQ(Field(r.Out, "faces with area"), "32 (each panel one face, seen from both sides)");
  EXPECT_EQ(Field(r.Out, "bounding box"),
            "(-0.992188, -0.992188, -0.992188) to (0.992188, 0.992188, 0.992188)");
  EXPECT_NE(Field(r.Out, "plug-in").find("lumivex.so"), std::string::npos);
  EXPECT_TRUE(Fields(r.Out, "note").empty()) << r.Out;
}

TEST_F(HostCli, UnitsPlacedByEveryPreset) {
  const int units[] = {1, 2, 2, 3, 3, 4, 4, 0};
  for (int type = 0; type <= 7; ++type) {
    const TResult r =
        Host({Settings("p.ini", "[Setup]\nPanelType=" + std::to_string(type) + "\n")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string placed = Field(r.Out, "units placed");
    EXPECT_EQ(placed.substr(0, placed.find(' ')), std::to_string(units[type])) << type;
  }
  EXPECT_EQ(Field(Host({Settings("p.ini", "[Setup]\nPanelType=7\n")}).Out, "bounding box"),
            "empty");
}

// A settings file that gives the plug-in nothing gets one warning, and the
// run goes on with the defaults; one that sets anything, even wrongly, gets
// none. The mistakes in it come after, each on a line of its own, unless
// quiet without --explain: a key that is none (the nearest named when close), a value that is
// not used, a section that looks like [Setup].
TEST_F(HostCli, WarnsOnceWhenTheSettingsFileGivesNothing) {
  const std::string fifo = Out("fifo.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string Name;
    std::string File;
    std::string Warning;               // empty: no warning
    std::vector<std::string> Mistakes; // told unless quiet
  };
  const std::string none = "sets none of PanelType, PanelDimension, PanelCount, PanelHeight, "
                           "PanelTwisted: the plug-in's defaults apply";
  const Case cases[] = {
      {"other section", Settings("a.ini", "[Other]\nPanelType=5\n"), "has no [Setup] section", {}},
      {"garbage",
       Settings("b.ini", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 12)),
       "has no [Setup] section",
       {}},
      {"empty file", Settings("c.ini", ""), "has no [Setup] section", {}},
      {"unknown keys",
       Settings("d.ini", "[Setup]\nPanelKind=5\nCount=3\n"),
       none,
       {"PanelKind is not a key of [Setup]", "Count is not a key of [Setup]"}},
      {"empty values", Settings("e.ini", "[Setup]\nPanelType=\nPanelCount= \n"), none, {}},
      {"a FIFO", fifo, "cannot read the settings file " + fifo, {}},
      {"a wrong value",
       Settings("f.ini", "[Setup]\nPanelType=abc\n"),
       "",
       {"PanelType=abc is not a number (accepted: any integer); the plug-in uses 0"}},
      {"one key", Settings("g.ini", "[setup]\npanelcount=4\n"), "", {}},
      {"a close key",
       Settings("h.ini", "[Setup]\nPanelTyp=4\npanel count=9\nPanelHieght=4\n"),
       none,
       {"PanelTyp is not a key; did you mean PanelType?",
        "panel count is not a key; did you mean PanelCount?",
        "PanelHieght is not a key; did you mean PanelHeight?"}},
      {"out of range",
       Settings("i.ini", "[Setup]\nPanelDimension=5\nPanelHeight=0x0\nPanelCount=-1\n"),
       "",
       {"PanelDimension=5 is out of range (accepted: 0 to 3); the plug-in uses 1",
        "PanelCount=-1 is out of range (accepted: 0 or more); the plug-in uses 8",
        "PanelHeight=0x0 is out of range (accepted: 1 or more); the plug-in uses 2"}},
      {"a section like [Setup]",
       Settings("j.ini", "[Setpu]\nPanelType=4\n[Other]\n[ set up ]\n[SETUPS]\n"),
       "has no [Setup] section",
       {"section [Setpu] looks like [Setup], but only [Setup] is read",
        "section [set up] looks like [Setup], but only [Setup] is read",
        "section [SETUPS] looks like [Setup], but only [Setup] is read"}},
  };
  // Quiet leaves the mistakes out, unless --explain asks about the settings.
  const std::vector<std::vector<std::string>> modes = {{}, {"--quiet"}, {"--quiet", "--explain"}};
  for (const Case &c : cases) {
    for (const std::vector<std::string> &mode : modes) {
      std::vector<std::string> args = {c.File};
      args.insert(args.end(), mode.begin(), mode.end());
      const TResult r = Host(args);
      const bool quiet = mode.size() == 1;
      EXPECT_EQ(r.Status, 0) << c.Name;
      std::vector<std::string> lines = test::Lines(r.Err);
      std::vector<std::string> mistakes;
      if (!quiet) {
        for (const std::string &mistake : c.Mistakes) {
          mistakes.push_back("lumivex-host: warning: " + c.File + ": " + mistake);
        }
      }
      const std::size_t warnings = c.Warning.empty() ? 0 : 1;
      ASSERT_EQ(lines.size(), warnings + mistakes.size()) << c.Name << "\n" << r.Err;
      EXPECT_EQ(std::vector(lines.begin() + warnings, lines.end()), mistakes) << c.Name;
      if (c.Warning.empty()) {
        continue;
      }
      EXPECT_EQ(lines[0].rfind("lumivex-host: warning: ", 0), 0u) << c.Name << "\n" << r.Err;
      EXPECT_TRUE(Contains(lines[0], c.Warning)) << c.Name << "\n" << r.Err;
      EXPECT_TRUE(Contains(lines[0], "defaults apply")) << c.Name << "\n" << r.Err;
      if (mode.empty()) { // the shape of the defaults, summarised all the same
        EXPECT_EQ(Field(r.Out, "units placed"), "1 (unit 0: 32 faces)") << c.Name;
      }
    }
  }
}

// When units are missing or have no faces, the summary says why, with the
// figures.
TEST_F(HostCli, SummarySaysWhyUnitsOrFacesAreMissing) {
  struct Case {
    std::string Setup;
    std::string Placed;
    std::vector<std::string> Notes; // each note, squeezed
  };
  const Case cases[] = {
      {"PanelDimension=3\nPanelCount=60\n",
       "0",
       {"no unit placed: a unit needs 4 x PanelDimension x PanelCount x PanelHeight = "
        "4 x 3 x 60 x 2 = 1440 columns, and the grid has 256"}},
      // Too big to multiply out in 64 bits: the factors alone.
      {"PanelDimension=3\nPanelCount=2147483647\nPanelHeight=2147483647\n",
       "0",
       {"no unit placed: a unit needs 4 x PanelDimension x PanelCount x PanelHeight = "
        "4 x 3 x 2147483647 x 2147483647 columns, and the grid has 256"}},
      {"PanelCount=0\n", "0", {"no unit placed: PanelCount 0 gives a unit no quads"}},
      {"PanelType=3\nPanelDimension=0\n",
       "0",
       {"no unit placed: PanelDimension 0 gives a unit no axis sets, so no quads"}},
      {"PanelType=-4\n", "0", {"no unit placed: PanelType -4 is no layout preset (0 to 6)"}},
      // Unit 0 takes 3 + 4 x 15 columns of step 2 from 256: 130 left; unit 1
      // takes 64 more: 2 left.
      {"PanelType=6\nPanelCount=16\n",
       "2 (unit 0: 64 faces, unit 1: 64 faces)",
       {"2 of 4 units placed: each needs 4 x 1 x 16 x 2 = 128 columns of the 256, and 2 were "
        "left after unit 1"}},
      // The group numbers show the unit though it has no face.
      {"PanelHeight=3\n",
       "1 (unit 0: 0 faces)",
       {"unit 0 has no faces with area: PanelHeight 3 does not divide 256, so the grid is "
        "filled in between other columns than the units'"}},
      {"PanelType=1\nPanelHeight=5\nPanelCount=4\n",
       "2 (unit 0: 0 faces, unit 1: 0 faces)",
       {"units 0 and 1 have no faces with area: PanelHeight 5 does not divide 256, so the grid "
        "is filled in between other columns than the units'"}},
      {"PanelType=6\nPanelHeight=4\n",
       "2 (unit 0: 64 faces, unit 1: 64 faces)",
       {"2 of 4 units placed: each needs 4 x 1 x 8 x 4 = 128 columns of the 256, and 4 were "
        "left after unit 1"}},
      {"PanelType=6\n",
       "4 (unit 0: 32 faces, unit 1: 32 faces, unit 2: 32 faces, unit 3: 32 faces)",
       {}},
  };
  for (const Case &c : cases) {
    const TResult r = Host({Settings("n.ini", "[Setup]\n" + c.Setup)});
    ASSERT_EQ(r.Status, 0) << c.Setup << r.Err;
    EXPECT_EQ(Field(r.Out, "units placed"), c.Placed) << c.Setup;
    std::vector<std::string> notes;
    for (const std::string &note : Fields(r.Out, "note")) {
      notes.push_back(Squeeze(note));
    }
    EXPECT_EQ(notes, c.Notes) << c.Setup;
  }
}

TEST_F(HostCli, ExplainSaysWhyEachDefaultWasUsed) {
  const TResult r = Host({Settings("e.ini", "[Setup]\nPanelType=abc\nPanelDimension=7\n"
                                            "PanelHeight=0\nPanelTwisted=-1\n"),
                          "--explain", "--quiet"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> expected = {
      R"(PanelType text "abc" value 0 (default: not a number))",
      R"(PanelDimension text "7" value 1 (default: out of range, accepted 0 to 3))",
      R"(PanelCount text "" value 8 (default: no such key))",
      R"(PanelHeight text "0" value 2 (default: out of range, accepted 1 or more))",
      R"(PanelTwisted text "-1" value -1, twisted)",
  };
  std::vector<std::string> lines;
  for (const std::string &line : test::Lines(r.Out)) {
    lines.push_back(Squeeze(line));
  }
  EXPECT_EQ(lines, expected);

  // A missing file, a missing section, a missing key and an empty value are
  // told apart.
  struct Case {
    std::vector<std::string> Args;
    std::string Line; // the PanelType line, squeezed
  };
  const Case cases[] = {
      {{"--explain"}, R"(PanelType text "" value 0 (default: no settings file))"},
      {{Settings("n.ini", "[Other]\nPanelType=5\n"), "--explain"},
       R"(PanelType text "" value 0 (default: no [Setup] section))"},
      {{Settings("k.ini", "[Setup]\nPanelCount=5\n"), "--explain"},
       R"(PanelType text "" value 0 (default: no such key))"},
      {{Settings("v.ini", "[Setup]\nPanelType=\n"), "--explain"},
       R"(PanelType text "" value 0 (default: an empty value))"},
  };
  for (const Case &c : cases) {
    const TResult run = Host(c.Args);
    std::vector<std::string> found;
    for (const std::string &line : test::Lines(run.Out)) {
      if (line.rfind("PanelType ", 0) == 0) {
        found.push_back(Squeeze(line));
      }
    }
    EXPECT_EQ(found, std::vector<std::string>{c.Line});
  }
}

TEST_F(HostCli, EveryWrongCallGivesOneLineAndFails) {
  const std::string text = Settings("text.so", "not a library\n");
  const std::string ini = Settings("ok.ini", "[Setup]\n");
  // The plug-in cut short, as a broken copy leaves it, and a file of zeros.
  const std::string plugin =
      ReadFile(std::filesystem::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so");
  const std::string cut = Settings("cut.so", plugin.substr(0, 4096));
  const std::string zeros = Settings("zeros.so", std::string(4096, '\0'));
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Says; // part of the message
  };
  const Case cases[] = {
      {{"--bogus"}, 2, "--bogus is not an option (see --help)"},
      // Two characters are an option too: ours, not the parser's, words.
      {{"-x"}, 2, "-x is not an option; did you mean -h? (see --help)"},
      // A mistyped option is named with the nearest one, wherever it stands
      // and before any file is looked at (its value is no settings file).
      {{"--pgn", Out("x.png")}, 2, "--pgn is not an option; did you mean --png?"},
      {{ini, "--pgn", Out("x.png")}, 2, "--pgn is not an option; did you mean --png?"},
      {{Out("missing.ini"), "--obj", Out("x.obj"), "--verison"},
       2,
       "--verison is not an option; did you mean --version?"},
      {{"-png=" + Out("x.png")}, 2, "-png is not an option; did you mean --png?"},
      {{"--expl"}, 2, "--expl is not an option; did you mean --explain?"},
      {{"--obj", "--pgn", "--pgn"}, 2, "--pgn is not an option; did you mean --png?"},
      {{"--size", "abc"}, 2, "--size: abc is not a number"},
      {{"--size", "12px"}, 2, "--size: 12px is not a number"},
      {{"--size", "5"}, 2, "--size: 5 is not from 16 to 8192"},
      {{"--size", "99999999999"}, 2, "--size: 99999999999 is not from 16 to 8192"},
      {{"--size"}, 2, "--size"},
      {{"--3mf", Out("t.3mf"), "--thickness", "0"}, 2, "--thickness: 0 mm is not from 0.3 to 100"},
      {{"--3mf", Out("t.3mf"), "--thickness", "-1.2"}, 2, "--thickness: -1.2 mm is not from"},
      {{"--3mf", Out("t.3mf"), "--thickness", "nan"}, 2, "--thickness: nan is not a number"},
      {{"--3mf", Out("t.3mf"), "--thickness", "1,2"}, 2, "--thickness: 1,2 is not a number"},
      {{"--3mf", Out("t.3mf"), "--thickness", "+-1"}, 2, "--thickness: +-1 is not a number"},
      {{"--3mf", Out("t.3mf"), "--thickness", "1e999"}, 2, "--thickness: 1e999 mm is not from"},
      {{"--3mf", Out("t.3mf"), "--print-size", "0.5"},
       2,
       "--print-size: 0.5 mm is not from 1 to 10000"},
      {{"--3mf", Out("t.3mf"), "--print-size", "80mm"}, 2, "--print-size: 80mm is not a number"},
      {{"--thickness", "1"}, 2, "--thickness shapes only --3mf and --stl"},
      // The extruders and the footing: --3mf's alone, in their ranges.
      {{"--3mf", Out("t.3mf"), "--filaments", "0"}, 2, "--filaments: 0 is not from 1 to 64"},
      {{"--3mf", Out("t.3mf"), "--filaments", "65"}, 2, "--filaments: 65 is not from 1 to 64"},
      {{"--3mf", Out("t.3mf"), "--filaments", "2.5"}, 2, "--filaments: 2.5 is not a number"},
      {{"--3mf", Out("t.3mf"), "--filaments", "-1"}, 2, "--filaments: -1 is not from 1 to 64"},
      {{"--3mf", Out("t.3mf"), "--filaments", "two"}, 2, "--filaments: two is not a number"},
      {{"--3mf", Out("t.3mf"), "--base", "0.1"}, 2, "--base: 0.1 mm is not from 0.2 to 10"},
      {{"--3mf", Out("t.3mf"), "--base", "10.5"}, 2, "--base: 10.5 mm is not from 0.2 to 10"},
      {{"--3mf", Out("t.3mf"), "--base", "1mm"}, 2, "--base: 1mm is not a number"},
      {{"--filaments", "2"}, 2, "--filaments shapes only --3mf (see --help)"},
      {{"--stl", Out("t.stl"), "--thickness", "1", "--base", "1"},
       2,
       "--base shapes only --3mf (see --help)"},
      {{"--obj", Out("t.obj"), "--filaments", "3"}, 2, "--filaments shapes only --3mf"},
      {{"--3mf", Out("t.3mf"), "--3mf-for", "cura"},
       2,
       "--3mf-for: cura is not prusaslicer or bambu"},
      {{"--3mf", Out("t.3mf"), "--3mf-for", "Bambu"}, 2, "--3mf-for: Bambu is not prusaslicer"},
      {{"--stl", Out("t.stl"), "--3mf-for", "bambu"},
       2,
       "--3mf-for shapes only --3mf (see --help)"},
      // An empty name (an unset shell variable) is no option left out.
      {{"--obj", ""}, 2, "--obj: an empty name names no file"},
      {{"--3mf", "", "--thickness", "2"}, 2, "--3mf: an empty name names no file"},
      {{"--png=", "--size", "20"}, 2, "--png: nothing after the ="},
      {{"--obj=", ini}, 2, "--obj: nothing after the ="},
      {{"--plugin", ""}, 2, "--plugin: an empty name names no file"},
      {{""}, 2, "an empty name names no file"},
      {{"--stl", Out("t.stl"), "--print-size", "50"}, 2, "--print-size shapes only --3mf"},
      {{"--3mf", Out("no/such/folder/x.3mf")}, 4, "x.3mf"},
      {{Out("missing.ini")}, 2, "missing.ini"},
      {{ini, ini}, 2, ""},
      {{"--plugin", Out("missing.so")}, 3, "no such file"},
      {{"--plugin", dir_.Path().string()}, 3, "not a file"},
      {{"--plugin", text}, 3, "text.so"},
      {{"--plugin", cut}, 3, "cut.so: damaged library: the file ends at byte 4096"},
      {{"--plugin", zeros}, 3, "zeros.so: not a library"},
      {{"--plugin", LUMIVEX_NOT_A_PLUGIN_PATH}, 3, "PluginExecKV7"},
      {{"--png", Out("no/such/folder/x.png")}, 4, "x.png"},
      {{"--obj", Out("no/such/folder/x.obj")}, 4, "x.obj"},
      {{"--glb", Out("no/such/folder/x.glb")}, 4, "x.glb"},
      {{"--json", dir_.Path().string()}, 4, dir_.Path().string()},
  };
  for (const Case &c : cases) {
    const TResult r = Host(c.Args);
    std::string call;
    for (const std::string &a : c.Args) {
      call += a + " ";
    }
    EXPECT_EQ(r.Status, c.Status) << call << "\n" << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << call << "\n" << r.Err;
    EXPECT_EQ(r.Err.rfind("lumivex-host: ", 0), 0u) << call << "\n" << r.Err;
    EXPECT_TRUE(Contains(r.Err, c.Says)) << call << "\n" << r.Err;
    EXPECT_FALSE(Contains(r.Err, "not in range")) << call << "\n" << r.Err;
  }
}

// Two outputs to one file - however the path is spelled, an OBJ's material
// file included - are refused before anything is written.
TEST_F(HostCli, RefusesTwoOutputsToOneFile) {
  std::filesystem::create_directory(dir_.Path() / "sub");
  struct Case {
    std::vector<std::string> Args;
    std::string Says;
  };
  const Case cases[] = {
      {{"--obj", Out("x"), "--stl", Out("x")}, "--obj and --stl would both write"},
      {{"--3mf", Out("y"), "--stl", Out("y"), "--thickness", "1"},
       "--stl and --3mf would both write"},
      {{"--png", Out("a.png"), "--json", Out("sub/../a.png")}, "--png and --json would both write"},
      {{"--obj", Out("m.obj"), "--ply", Out("m.mtl")},
       "--ply and --obj's material file would both write"},
      {{"--obj", Out("m.mtl")}, "--obj and --obj's material file would both write"},
      {{"--glb", Out("g.glb"), "--glb", Out("g.glb")}, "--glb"},
  };
  for (const Case &c : cases) {
    const TResult r = Host(c.Args);
    EXPECT_EQ(r.Status, 2) << c.Says;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_TRUE(Contains(r.Err, c.Says)) << r.Err;
    for (const char *file : {"x", "a.png", "m.obj", "m.mtl", "g.glb"}) {
      EXPECT_FALSE(std::filesystem::exists(Out(file))) << c.Says << ": " << file;
    }
  }
  // Different files are fine, and the OBJ's material file is written too.
  const TResult r = Host({"--obj", Out("m.obj"), "--ply", Out("m.ply"), "--quiet"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(std::filesystem::exists(Out("m.mtl")));
}

// Every file in folder, by name, but the host's captured output.
std::set<std::string> FilesIn(const std::filesystem::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  names.erase("stdout.txt");
  names.erase("stderr.txt");
  return names;
}

// An OBJ's material file lies beside the file the OBJ is written to, with
// the name its mtllib line gives: through a symbolic link, beside the link's
// target; and a name that line cannot carry (a line break, an escape) is
// refused before anything is written.
TEST_F(HostCli, AnObjsMaterialFileIsTheOneItNames) {
  namespace fs = std::filesystem;
  const std::string settings = Settings("s.ini", "[Setup]\nPanelType=1\n");
  fs::create_directories(dir_.Path() / "real");
  fs::create_directories(dir_.Path() / "links");
  fs::create_symlink("../real/model.obj", dir_.Path() / "links" / "shape.obj");
  const TResult linked = Host({settings, "--obj", Out("links/shape.obj"), "--quiet"});
  ASSERT_EQ(linked.Status, 0) << linked.Err;
  EXPECT_TRUE(fs::is_symlink(dir_.Path() / "links" / "shape.obj"));
  EXPECT_NE(ReadFile(Out("real/model.obj")).find("\nmtllib model.mtl\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_.Path() / "real" / "model.mtl"));
  EXPECT_FALSE(fs::exists(dir_.Path() / "links" / "shape.mtl"));

  struct Case {
    std::string Name;
    bool Written;
  };
  const Case cases[] = {
      {"plain.obj", true},           {"with space.obj", true}, {"line\nv 9 9 9.obj", false},
      {"escape\x1b[31m.obj", false}, {"tab\there.obj", false}, {"del\x7f.obj", false},
  };
  for (const Case &c : cases) {
    const TResult r = Host({settings, "--obj", Out(c.Name), "--png", Out("p.png"), "--quiet"});
    EXPECT_EQ(r.Status, c.Written ? 0 : 2) << c.Name << ": " << r.Err;
    EXPECT_EQ(fs::exists(Out(c.Name)), c.Written) << c.Name;
    if (!c.Written) {
      EXPECT_NE(r.Err.find("an OBJ names its material file on one line"), std::string::npos)
          << r.Err;
      EXPECT_FALSE(fs::exists(Out("p.png"))) << c.Name;
    }
    fs::remove(Out("p.png"));
  }
}

// A shape without a face with area gives no shape's file: every one is
// refused, with why, before anything is written (the other outputs of the
// run too: all or none), and an old file of that name stays as it was. The
// record's files, JSON and the picture, still describe it on their own.
TEST_F(HostCli, NothingToExportIsRefused) {
  const std::string none = Settings("none.ini", "[Setup]\nPanelType=99\n");
  const std::string faceless =
      Settings("faceless.ini", "[Setup]\nPanelType=1\nPanelHeight=5\nPanelCount=4\n");
  const std::string old = Settings("old.stl", "solid old\n");
  const std::string noUnit = "nothing to export: no unit placed: PanelType 99 is no layout preset";
  const std::string noFace = "nothing to export: units 0 and 1 have no faces with area: "
                             "PanelHeight 5 does not divide 256";
  // The plug-in's shape scaled by 1e308: faces with area, yet every solid's
  // arithmetic overflows - a print file would hold no solid.
  const std::string scaled = LUMIVEX_SCALED_PLUGIN_PATH;
  const std::string noSolid = "nothing to export: 14 faces with area, but none makes a printable "
                              "solid once the shape is scaled to the print size";
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Says; // on standard error; "": nothing
    std::set<std::string> Written;
    const char *Scale = "1e308"; // of the scaled plug-in
  };
  const Case cases[] = {
      {{none, "--3mf", Out("s.3mf")}, 5, Out("s.3mf") + ": " + noUnit, {}},
      {{none, "--stl", Out("s.stl")}, 5, noUnit, {}},
      {{none, "--stl", Out("s.stl"), "--thickness", "2"}, 5, noUnit, {}},
      {{none, "--obj", Out("s.obj")}, 5, noUnit, {}},
      {{none, "--ply", Out("s.ply")}, 5, noUnit, {}},
      {{none, "--glb", Out("s.glb")}, 5, noUnit, {}},
      {{faceless, "--glb", Out("s.glb")}, 5, noFace, {}},
      {{faceless, "--3mf", Out("s.3mf"), "--thickness", "0.5"}, 5, noFace, {}},
      {{none, "--stl", old}, 5, noUnit, {}},
      {{none, "--json", Out("s.json"), "--png", Out("s.png"), "--stl", Out("s.stl")},
       5,
       "--json and --png alone describe such a record",
       {}},
      {{none, "--json", Out("s.json"), "--png", Out("s.png")}, 0, "", {"s.json", "s.png"}},
      {{faceless, "--json", Out("s.json")}, 0, "", {"s.json"}},
      {{"--plugin", scaled, "--3mf", Out("s.3mf")}, 5, Out("s.3mf") + ": " + noSolid, {}},
      {{"--plugin", scaled, "--stl", Out("s.stl"), "--thickness", "2"}, 5, noSolid, {}},
      {{"--plugin", scaled, "--json", Out("s.json"), "--3mf", Out("s.3mf")}, 5, noSolid, {}},
      {{"--plugin", scaled, "--stl", Out("s.stl")}, 0, "", {"s.stl"}}, // the faces themselves
      {{"--plugin", scaled, "--3mf", Out("s.3mf")}, 0, "", {"s.3mf"}, "1e5"},
      {{"--plugin", scaled, "--3mf", Out("s.3mf")}, 0, "", {"s.3mf"}, "1e300"},
  };
  const std::set<std::string> before = FilesIn(dir_.Path());
  for (const Case &c : cases) {
    std::vector<std::string> args = c.Args;
    args.push_back("--quiet");
    ::setenv("LUMIVEX_FIXTURE_SCALE", c.Scale, 1);
    const TResult r = Host(args);
    ::unsetenv("LUMIVEX_FIXTURE_SCALE");
    const std::string says = c.Args[1] + " " + c.Args[2];
    EXPECT_EQ(r.Status, c.Status) << says << "\n" << r.Err;
    if (c.Says.empty()) {
      EXPECT_EQ(r.Err, "") << says;
    } else {
      EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
      EXPECT_TRUE(Contains(r.Err, c.Says)) << r.Err;
    }
    std::set<std::string> expected = before;
    expected.insert(c.Written.begin(), c.Written.end());
    EXPECT_EQ(FilesIn(dir_.Path()), expected) << says;
    EXPECT_EQ(ReadFile(old), "solid old\n") << says;
    for (const std::string &name : c.Written) {
      std::filesystem::remove(Out(name));
    }
  }
}

// An output that is, however it is spelled, a file the host reads or another
// output is refused before anything is written, and every file stays as it
// was.
TEST_F(HostCli, RefusesOutputsOntoItsInputsAndOntoEachOther) {
  namespace fs = std::filesystem;
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  // A copy of the plug-in, loaded and held against the outputs: the built
  // one stays out of harm's way.
  const fs::path plugin = dir_.Path() / "plugin.so";
  fs::copy_file(fs::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so", plugin);
  const std::string h1 = Settings("h1.stl", "solid old\n");
  fs::create_hard_link(h1, Out("h2.stl"));
  fs::create_hard_link(ini, Out("s-hard.png"));
  fs::create_symlink("s.ini", Out("s-link.png"));
  fs::create_symlink("plugin.so", Out("plugin-link.json"));
  fs::create_symlink("out.obj", Out("objlink"));  // dangling
  fs::create_symlink("glblink2", Out("glblink")); // two links to nothing
  fs::create_symlink("sub/../out.glb", Out("glblink2"));
  fs::create_symlink("loop.json", Out("loop.json")); // no file can be told
  fs::create_directory(dir_.Path() / "sub");
  const std::string loaded = "--plugin=" + plugin.string();
  struct Case {
    std::vector<std::string> Args;
    std::string Says;
  };
  const Case cases[] = {
      {{ini, loaded, "--png", ini}, "--png " + ini + " is the settings file " + ini},
      {{ini, loaded, "--obj", Out("s.obj"), "--stl", Out("s.ini")}, "is the settings file"},
      {{ini, loaded, "--png", Out("sub/../s.ini")}, "is the settings file"},
      {{ini, loaded, "--png", Out("s-hard.png")}, "is the settings file"},
      {{ini, loaded, "--png", Out("s-link.png")}, "is the settings file"},
      {{loaded, "--json", plugin.string()}, "--json " + plugin.string() + " is the plug-in"},
      {{loaded, "--json", Out("plugin-link.json")}, "is the plug-in"},
      {{loaded, "--stl", h1, "--glb", Out("h2.stl")}, "--stl and --glb would both write"},
      {{loaded, "--obj", Out("objlink"), "--stl", Out("out.obj")},
       "--obj and --stl would both write"},
      {{loaded, "--glb", Out("glblink"), "--ply", Out("out.glb")},
       "--ply and --glb would both write"},
      {{ini, loaded, "--stl", Out("s.stl"), "--json", Out("loop.json")},
       "cannot tell which file --json " + Out("loop.json") + " is"},
  };
  const std::set<std::string> before = FilesIn(dir_.Path());
  const std::string pluginBytes = ReadFile(plugin);
  for (const Case &c : cases) {
    const TResult r = Host(c.Args);
    EXPECT_EQ(r.Status, 2) << c.Says << "\n" << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_TRUE(Contains(r.Err, c.Says)) << r.Err;
    EXPECT_EQ(r.Out, "") << c.Says;
    EXPECT_EQ(ReadFile(ini), "[Setup]\nPanelType=3\n") << c.Says;
    EXPECT_EQ(ReadFile(h1), "solid old\n") << c.Says;
    EXPECT_EQ(ReadFile(plugin), pluginBytes) << c.Says;
    EXPECT_EQ(FilesIn(dir_.Path()), before) << c.Says;
  }
}

// An output that is there and is no regular file is refused at once, never
// opened: a FIFO with no reader would block the host for ever (the test's
// time limit catches that), a device would take the bytes.
TEST_F(HostCli, RefusesAnOutputThatIsNoRegularFile) {
  namespace fs = std::filesystem;
  const std::string fifo = Out("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("fifo.png", Out("fifo-link.glb"));
  fs::create_directory(dir_.Path() / "folder.json");
  struct Case {
    std::vector<std::string> Args;
    std::string Says;
  };
  const Case cases[] = {
      {{"--png", fifo}, "cannot write " + fifo + " (--png): it is a FIFO, not a regular file"},
      {{"--glb", Out("fifo-link.glb")}, "it is a FIFO"},
      {{"--obj", Out("m.obj"), "--stl", fifo}, "(--stl): it is a FIFO"},
      {{"--stl", "/dev/null"}, "it is a character device"},
      {{"--json", Out("folder.json")}, "it is a directory"},
  };
  for (const Case &c : cases) {
    const TResult r = Host(c.Args);
    EXPECT_EQ(r.Status, 4) << c.Says << "\n" << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_TRUE(Contains(r.Err, c.Says)) << r.Err;
    EXPECT_FALSE(fs::exists(Out("m.obj"))) << c.Says; // refused before anything is written
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A write that fails half-way - here the file-size limit, as a full disk
// would - leaves the old file as it was and no temporary file, and so does
// an output that fits when another does not: all or none are written. (The
// limit's signal, SIGXFSZ, would end the program: it is ignored, the write
// fails and is reported.) A settings file too large to copy is read by the
// plug-in itself. A write that succeeds keeps the old file's permissions,
// and a new file gets 0666 less the umask. The private copy of the settings
// is gone after every run.
TEST_F(HostCli, WritesEachOutputWholeOrNotAtAll) {
  namespace fs = std::filesystem;
  const fs::path out = dir_.Path() / "out";
  const fs::path temp = dir_.Path() / "temp";
  fs::create_directory(out);
  fs::create_directory(temp);
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  const std::string old = std::string(100, 'o');
  const std::string png = (out / "shape.png").string();
  dir_.Write("out/shape.png", old);
  ASSERT_EQ(chmod(png.c_str(), 0640), 0);
  const std::string host = "export TMPDIR=" + Quote(temp.string()) + "; exec " +
                           Quote(LUMIVEX_HOST_PATH) + " " + Quote(ini) + " --quiet";
  // 4 blocks of 512 bytes: the picture of 400 pixels does not fit.
  TResult r = Shell("ulimit -f 4; " + host + " --png " + Quote(png) + " --size 400");
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "cannot write " + png + ": File too large")) << r.Err;
  EXPECT_EQ(ReadFile(png), old);
  EXPECT_EQ(FilesIn(out), std::set<std::string>{"shape.png"});
  EXPECT_TRUE(FilesIn(temp).empty());
  // 60 blocks: the STL (19 kB) fits, the JSON (46 kB) does not.
  const std::string stl = (out / "shape.stl").string();
  dir_.Write("out/shape.stl", old);
  r = Shell("ulimit -f 60; " + host + " --stl " + Quote(stl) + " --json " +
            Quote((out / "shape.json").string()));
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "shape.json: File too large")) << r.Err;
  EXPECT_EQ(ReadFile(stl), old);
  EXPECT_EQ(FilesIn(out), (std::set<std::string>{"shape.png", "shape.stl"}));
  fs::remove(stl);
  // A settings file of 20 kB cannot be copied under a limit of 10 blocks.
  const std::string large =
      Settings("large.ini", "[Setup]\nPanelType=3\n" + std::string(20000, ';') + "\n");
  r = Shell("ulimit -f 10; export TMPDIR=" + Quote(temp.string()) + "; exec " +
            Quote(LUMIVEX_HOST_PATH) + " " + Quote(large));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "the plug-in reads the file itself")) << r.Err;
  EXPECT_EQ(Field(r.Out, "units placed"),
            "3 (unit 0: 32 faces, unit 1: 32 faces, unit 2: 32 faces)")
      << r.Out;
  EXPECT_TRUE(FilesIn(temp).empty());

  r = Shell("umask 027; " + host + " --png " + Quote(png) + " --json " +
            Quote((out / "new.json").string()));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
  EXPECT_EQ(fs::status(png).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(out / "new.json").permissions(), fs::perms(0640));
  EXPECT_EQ(FilesIn(out), (std::set<std::string>{"shape.png", "new.json"}));
  EXPECT_TRUE(FilesIn(temp).empty());
}

// Through a symbolic link the file it names is written, and the link stays.
TEST_F(HostCli, WritesThroughASymbolicLink) {
  namespace fs = std::filesystem;
  fs::create_directory(dir_.Path() / "real");
  dir_.Write("real/shape.json", "old");
  fs::create_symlink("real/shape.json", Out("link.json"));
  fs::create_symlink("real/new.stl", Out("dangling.stl"));
  const TResult r = Host({"--json", Out("link.json"), "--stl", Out("dangling.stl"), "--quiet"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(fs::is_symlink(Out("link.json")));
  EXPECT_TRUE(fs::is_symlink(Out("dangling.stl")));
  EXPECT_EQ(ReadFile(Out("real/shape.json")).substr(0, 1), "{");
  EXPECT_EQ(fs::file_size(Out("real/new.stl")), 84u + 50u * 64u); // 32 quads, 2 triangles each
}

// An output that exists but cannot be replaced is refused before anything
// is written, though a rename could replace some of them: one the user made
// read-only (as a shell's redirection would refuse it; root may write
// anything, so that case runs as an unprivileged user), one marked
// immutable or append-only, one on a read-only file system (not
// "write-protected": chmod would not help). Every output keeps its old
// bytes, a new OBJ is not written without its material file, and nothing
// is left beside them. A case the machine cannot set up (no chattr on this
// file system, no mount) is skipped with a word.
TEST_F(HostCli, RefusesAnOutputThatCannotBeReplaced) {
  namespace fs = std::filesystem;
  struct Case {
    const char *Name;
    const char *Locked; // the output locked: "b.json", or "a.mtl" (the OBJ's material file)
    const char *Lock;   // how: chmod, chattr +i, chattr +a, or a read-only mount
    const char *Says;
  };
  const Case cases[] = {
      {"write-protected", "b.json", "chmod", "(--json): it is write-protected"},
      {"immutable", "b.json", "+i", "(--json): it is marked immutable or append-only"},
      {"append-only", "b.json", "+a", "(--json): it is marked immutable or append-only"},
      {"immutable material file", "a.mtl", "+i",
       "(--obj's material file): it is marked immutable or append-only"},
      {"read-only file system", "b.json", "ro", "(--json): its file system is read-only"},
  };
  for (const Case &c : cases) {
    const fs::path folder = dir_.Path() / c.Name;
    const fs::path out = folder / "out";
    fs::create_directories(out);
    fs::permissions(dir_.Path(), fs::perms::all);
    fs::permissions(folder, fs::perms::all);
    fs::permissions(out, fs::perms::all);
    const fs::path locked = out / c.Locked;
    std::ofstream(locked) << "old";
    const std::string lock = c.Lock;
    std::string user;
    std::string unlock;
    if (lock == "chmod") {
      if (geteuid() == 0 && !HostRunnableBy(65534)) {
        std::cout << c.Name << ": left out, user 65534 cannot reach " << LUMIVEX_HOST_PATH << "\n";
        continue;
      }
      ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
      user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    } else if (lock == "ro") {
      const fs::path mounted = folder / "mounted";
      fs::create_directory(mounted);
      if (Shell("mount --bind " + Quote(out.string()) + " " + Quote(mounted.string()) +
                " && mount -o remount,ro,bind " + Quote(mounted.string()))
              .Status != 0) {
        Shell("umount " + Quote(mounted.string()));
        std::printf("skipped %s: no read-only bind mount here\n", c.Name);
        continue;
      }
      unlock = "umount " + Quote(mounted.string());
      fs::rename(out, folder / "real"); // the outputs are named through the mount
      fs::create_directory_symlink(mounted, out);
    } else {
      if (Shell("chattr " + lock + " " + Quote(locked.string())).Status != 0) {
        std::printf("skipped %s: this file system takes no chattr %s\n", c.Name, c.Lock);
        continue;
      }
      unlock = "chattr -" + lock.substr(1) + " " + Quote(locked.string());
    }
    const std::string obj = (out / "a.obj").string();
    const std::string json = (out / "b.json").string();
    const TResult r =
        Shell(user + Quote(LUMIVEX_HOST_PATH) + " --obj " + Quote(obj) + " --json " + Quote(json));
    const std::set<std::string> left = FilesIn(out);
    const std::string kept = ReadFile(out / c.Locked);
    if (!unlock.empty()) {
      Shell(unlock);
    }
    EXPECT_EQ(r.Status, 4) << c.Name << "\n" << r.Err;
    EXPECT_TRUE(Contains(r.Err, "cannot write " + (out / c.Locked).string() + " " + c.Says))
        << c.Name << "\n"
        << r.Err;
    EXPECT_EQ(kept, "old") << c.Name;
    EXPECT_EQ(left, std::set<std::string>{c.Locked}) << c.Name; // no OBJ without its materials
  }
}

// A signal right after the first output is renamed into place waits until
// every output is: the run then ends by the signal with every output new,
// the old bytes kept aside dropped, and nothing else left in the folder.
TEST_F(HostCli, AnInterruptAfterTheFirstRenameLeavesEveryOutputNew) {
  namespace fs = std::filesystem;
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  const std::set<std::string> names = {"a.obj", "a.mtl", "b.ply", "c.json"};
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const fs::path out = dir_.Path() / ("out" + std::to_string(signal));
    fs::create_directory(out);
    for (const std::string &name : names) {
      std::ofstream(out / name) << "old";
    }
    const TResult r =
        Shell("ulimit -c 0; export ASAN_OPTIONS=verify_asan_link_order=0 LUMIVEX_SHIM_AT=rename "
              "LUMIVEX_SHIM_SIGNAL=" +
              std::to_string(signal) + " LD_PRELOAD=" + Quote(LUMIVEX_SIGNAL_SHIM_PATH) + "; " +
              Quote(LUMIVEX_HOST_PATH) + " " + Quote(ini) + " --obj " +
              Quote((out / "a.obj").string()) + " --ply " + Quote((out / "b.ply").string()) +
              " --json " + Quote((out / "c.json").string()) + "; echo $?");
    EXPECT_EQ(r.Out, std::to_string(128 + signal) + "\n") << signal << "\n" << r.Err;
    EXPECT_EQ(FilesIn(out), names) << signal;
    for (const std::string &name : names) {
      EXPECT_NE(ReadFile(out / name), "old") << signal << " " << name;
    }
  }
}

// Outputs are written all or none: a folder the user may not write into is
// found before anything is written, and every file stays as it was. Root
// may write anything: the case is run as an unprivileged user.
TEST_F(HostCli, WritesNothingWhenOneFolderCannotBeWritten) {
  namespace fs = std::filesystem;
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run the case as the user nobody";
  }
  if (!HostRunnableBy(65534)) {
    GTEST_SKIP() << "user 65534 cannot reach " << LUMIVEX_HOST_PATH
                 << " (a folder above it is closed to others)";
  }
  fs::permissions(dir_.Path(), fs::perms::all);
  fs::create_directory(dir_.Path() / "rw");
  fs::create_directory(dir_.Path() / "ro");
  fs::permissions(dir_.Path() / "rw", fs::perms::all);
  fs::permissions(dir_.Path() / "ro", fs::perms(0555));
  const std::string old = dir_.Write("rw/old.stl", "keep").string();
  fs::permissions(old, fs::perms(0666));
  const TResult r = Shell("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                          Quote(LUMIVEX_HOST_PATH) + " --obj " + Quote(Out("rw/new.obj")) +
                          " --stl " + Quote(old) + " --ply " + Quote(Out("ro/x.ply")));
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_TRUE(Contains(r.Err, "cannot write " + Out("ro/x.ply") + ": Permission denied")) << r.Err;
  EXPECT_EQ(FilesIn(dir_.Path() / "rw"), std::set<std::string>{"old.stl"});
  EXPECT_EQ(ReadFile(old), "keep");
  EXPECT_TRUE(FilesIn(dir_.Path() / "ro").empty());
}

// In a shared sticky folder (/tmp, 1777) a name of another user's file can
// be removed only by that user, the folder's owner or root: the run never
// makes a second name it could not remove. Whether refused or done, it leaves
// no hidden file behind, and every output is all old or all new. The host
// runs as user 65533, the others' files belong to 65534.
TEST_F(HostCli, LeavesNoHiddenFileInAStickyFolder) {
  namespace fs = std::filesystem;
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give the files to other users";
  }
  constexpr unsigned kRunner = 65533;
  constexpr unsigned kOther = 65534;
  if (!HostRunnableBy(kRunner)) {
    GTEST_SKIP() << "user " << kRunner << " cannot reach " << LUMIVEX_HOST_PATH
                 << " (a folder above it is closed to others)";
  }
  struct Case {
    const char *Name;
    unsigned FolderOwner;
    unsigned ObjOwner; // 0: no a.obj (nor a.mtl) before the run
    unsigned PlyOwner;
    int Status;
    const char *Says; // on standard error
  };
  const Case cases[] = {
      {"the others' files", 0, kOther, kOther, 4, "Operation not permitted; no output was written"},
      {"one new, one the other's", 0, 0, kOther, 4,
       "Operation not permitted; no output was written"},
      {"the runner's files", 0, kRunner, kRunner, 0, ""},
      {"the others' files in the runner's folder", kRunner, kOther, kOther, 0, ""},
  };
  fs::permissions(dir_.Path(), fs::perms::all);
  for (const Case &c : cases) {
    const fs::path shared = dir_.Path() / c.Name;
    fs::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::set<std::string> before;
    for (const auto &[name, owner] :
         {std::pair{"a.obj", c.ObjOwner}, std::pair{"a.mtl", c.ObjOwner},
          std::pair{"b.ply", c.PlyOwner}}) {
      if (owner != 0) {
        const fs::path file = shared / name;
        std::ofstream(file) << "old";
        ASSERT_EQ(chown(file.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(file.c_str(), 0666), 0); // anyone may read and write it, and link it
        before.insert(name);
      }
    }
    const TResult r =
        Shell("setpriv --reuid=" + std::to_string(kRunner) + " --regid=" + std::to_string(kRunner) +
              " --clear-groups " + Quote(LUMIVEX_HOST_PATH) + " --obj " +
              Quote((shared / "a.obj").string()) + " --ply " + Quote((shared / "b.ply").string()) +
              " --quiet");
    EXPECT_EQ(r.Status, c.Status) << c.Name << "\n" << r.Err;
    if (c.Status == 0) {
      EXPECT_EQ(r.Err, "") << c.Name;
      EXPECT_EQ(FilesIn(shared), (std::set<std::string>{"a.obj", "a.mtl", "b.ply"})) << c.Name;
      EXPECT_EQ(ReadFile(shared / "a.obj").substr(0, 2), "# ") << c.Name;
    } else {
      EXPECT_TRUE(Contains(r.Err, c.Says)) << c.Name << "\n" << r.Err;
      EXPECT_FALSE(Contains(r.Err, ".lumivex-")) << c.Name << "\n" << r.Err;
      EXPECT_EQ(FilesIn(shared), before) << c.Name; // no hidden file, no new output
      for (const std::string &name : before) {
        EXPECT_EQ(ReadFile(shared / name), "old") << c.Name << " " << name;
      }
    }
  }
}

// A run killed between two renames leaves hidden files (the old bytes kept
// aside, temporaries, its journal) and a torn set of outputs. The next run
// in that folder finds them - no live run holds the folder - undoes the
// killed run as a whole (every output as it was before it) and says so; a
// run alive meanwhile is never disturbed, and its hidden files are left to
// it.
TEST_F(HostCli, ARunKilledBetweenRenamesIsUndoneByTheNext) {
  namespace fs = std::filesystem;
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  const std::string shim = "ulimit -c 0; export ASAN_OPTIONS=verify_asan_link_order=0; "
                           "LD_PRELOAD=" +
                           Quote(LUMIVEX_SIGNAL_SHIM_PATH) + " ";
  struct Case {
    const char *Name;
    const char *At;            // where the first run is killed
    std::set<std::string> Old; // the outputs there before it
    const char *Says;          // in the second run's warning
  };
  const Case cases[] = {
      {"after the first rename",
       "rename",
       {"a.obj", "a.mtl", "b.ply"},
       "a.obj put back as it was;"},
      {"after the first rename of a new output",
       "rename",
       {"b.ply"},
       "a.obj removed (the run had made it);"},
      {"after its first temporary",
       "temporary",
       {"a.obj", "a.mtl", "b.ply"},
       "its undo is done: 1 hidden file removed"},
  };
  for (const Case &c : cases) {
    const fs::path out = dir_.Path() / c.Name;
    fs::create_directory(out);
    for (const std::string &name : c.Old) {
      std::ofstream(out / name) << "old " << name;
    }
    const std::string outputs = " --obj " + Quote((out / "a.obj").string()) + " --ply " +
                                Quote((out / "b.ply").string()) + " --quiet";
    const TResult killed =
        Shell("( " + shim + "LUMIVEX_SHIM_AT=" + c.At + " LUMIVEX_SHIM_SIGNAL=9 " +
              Quote(LUMIVEX_HOST_PATH) + " " + Quote(ini) + outputs + " ) 2>/dev/null; echo $?");
    ASSERT_EQ(killed.Out, "137\n") << c.Name << "\n" << killed.Err;
    std::size_t hidden = 0;
    for (const std::string &name : FilesIn(out)) {
      hidden += name.rfind(".lumivex-", 0) == 0 ? 1 : 0;
    }
    ASSERT_GT(hidden, 0u) << c.Name; // what SIGKILL leaves: nothing can remove it then
    // The next run in the folder writes another file there.
    const TResult next = Host({ini, "--json", (out / "c.json").string(), "--quiet"});
    EXPECT_EQ(next.Status, 0) << c.Name << "\n" << next.Err;
    EXPECT_TRUE(Contains(next.Err, "lumivex-host: warning: an earlier run was cut short in " +
                                       out.string() + "; its undo is done: "))
        << c.Name << "\n"
        << next.Err;
    EXPECT_TRUE(Contains(next.Err, c.Says)) << c.Name << "\n" << next.Err;
    EXPECT_EQ(std::count(next.Err.begin(), next.Err.end(), '\n'), 1) << next.Err;
    std::set<std::string> after = c.Old;
    after.insert("c.json");
    EXPECT_EQ(FilesIn(out), after) << c.Name;
    for (const std::string &name : c.Old) {
      EXPECT_EQ(ReadFile(out / name), "old " + name) << c.Name;
    }
    // Once done, nothing more to say.
    const TResult third = Host({ini, "--json", (out / "c.json").string(), "--quiet"});
    EXPECT_EQ(third.Err, "") << c.Name;
  }

  // A live run - stopped just after making its first temporary - keeps its
  // files while another run writes in the same folder, then finishes.
  const fs::path out = dir_.Path() / "live";
  fs::create_directory(out);
  std::ofstream(out / "b.ply") << "old";
  const TResult live = Shell(
      "( " + shim + "LUMIVEX_SHIM_AT=temporary LUMIVEX_SHIM_SIGNAL=19 " + Quote(LUMIVEX_HOST_PATH) +
      " " + Quote(ini) + " --ply " + Quote((out / "b.ply").string()) +
      " --quiet >/dev/null 2>&1 & stopped=$!; "
      "until grep -q '^[0-9]* (.*) T' /proc/$stopped/stat; do sleep 0.01; done; "
      "ls -A " +
      Quote(out.string()) + " | grep -c '^\\.lumivex-'; " + "unset LD_PRELOAD; " +
      Quote(LUMIVEX_HOST_PATH) + " " + Quote(ini) + " --json " + Quote((out / "c.json").string()) +
      " --quiet; echo \"next $?\"; " + "ls -A " + Quote(out.string()) +
      " | grep -c '^\\.lumivex-'; " + "kill -CONT $stopped; wait $stopped; echo \"live $?\" )");
  EXPECT_EQ(live.Out, "1\nnext 0\n1\nlive 0\n") << live.Err;
  EXPECT_EQ(live.Err, "");
  EXPECT_EQ(FilesIn(out), (std::set<std::string>{"b.ply", "c.json"}));
  EXPECT_EQ(ReadFile(out / "b.ply").substr(0, 3), "ply");
}

// An output name flipped between a regular file and a link to the settings
// file by another process while the host runs again and again: the host
// may refuse, or write the name, but never the settings file or the
// plug-in. The flipping process stops itself after a bounded number of
// flips; the test's time limit bounds the rest.
TEST_F(HostCli, AnOutputSwappedForALinkNeverReachesAnInput) {
  namespace fs = std::filesystem;
  const std::string settingsText = "[Setup]\nPanelType=3\n";
  const std::string ini = Settings("s.ini", settingsText);
  const fs::path plugin = dir_.Path() / "plugin.so";
  fs::copy_file(fs::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so", plugin);
  const std::string pluginBytes = ReadFile(plugin);
  const std::string out = Out("out.json");
  const std::string stop = Out("stop");
  // One process (perl, which every Debian system has), no forks: a file and
  // a link made and renamed over out.json in turn, each left for a moment.
  const std::string flipper =
      "perl -e 'chdir $ARGV[0]; for (my $i = 0; $i < 1000000 && !-e \"stop\"; $i++) {"
      " open(my $f, \">\", \"reg.tmp\"); print $f \"x\\n\"; close($f);"
      " rename(\"reg.tmp\", \"out.json\"); select(undef, undef, undef, 0.001);"
      " unlink(\"link.tmp\"); symlink(\"s.ini\", \"link.tmp\");"
      " rename(\"link.tmp\", \"out.json\"); select(undef, undef, undef, 0.001); }' " +
      Quote(dir_.Path().string());
  const std::string runs = "for i in $(seq 200); do " + Quote(LUMIVEX_HOST_PATH) + " " +
                           Quote(ini) + " --plugin " + Quote(plugin.string()) + " --json " +
                           Quote(out) + " --quiet 2>/dev/null; " +
                           "rc=$?; case $rc in 0|2|4) ;; *) echo \"exit $rc\";; esac; done";
  const TResult r = Shell("(" + flipper + ") & " + runs + "; touch " + Quote(stop) + "; wait");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(ReadFile(ini), settingsText);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ini)));
  EXPECT_EQ(ReadFile(plugin), pluginBytes);
}

// An interrupt the moment the private folder or an output's temporary is
// made - raised by a preloaded library before the call returns, so before
// the program can register it - still ends the program by that signal and
// leaves nothing behind - also in an output folder whose absolute path is
// 4,085 bytes, where a temporary's whole path is longer than any path the
// system takes.
TEST_F(HostCli, AnInterruptJustAfterATemporaryIsMadeLeavesNothing) {
  namespace fs = std::filesystem;
  const fs::path temp = dir_.Path() / "temp";
  fs::create_directory(temp);
  fs::path longOut = dir_.Path() / "long";
  while (longOut.native().size() < 4085) {
    longOut /= std::string(std::min<std::size_t>(200, 4085 - longOut.native().size() - 1), 'd');
  }
  ASSERT_EQ(longOut.native().size(), 4085u);
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  for (const fs::path &out : {dir_.Path() / "out", longOut}) {
    fs::create_directories(out);
    for (const char *at : {"folder", "temporary"}) {
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        const std::string says = std::string(at) + " " + std::to_string(signal) +
                                 " in a folder of " + std::to_string(out.native().size()) +
                                 " bytes";
        const TResult r =
            Shell("ulimit -c 0; export ASAN_OPTIONS=verify_asan_link_order=0 TMPDIR=" +
                  Quote(temp.string()) + " LUMIVEX_SHIM_AT=" + at + " LUMIVEX_SHIM_SIGNAL=" +
                  std::to_string(signal) + " LD_PRELOAD=" + Quote(LUMIVEX_SIGNAL_SHIM_PATH) + "; " +
                  Quote(LUMIVEX_HOST_PATH) + " " + Quote(ini) + " --obj " +
                  Quote((out / "x.obj").string()) + " --quiet; echo $?");
        EXPECT_EQ(r.Out, std::to_string(128 + signal) + "\n") << says << "\n" << r.Err;
        EXPECT_TRUE(FilesIn(temp).empty()) << says;
        EXPECT_TRUE(FilesIn(out).empty()) << says;
      }
    }
  }
}

// Where no private copy of the settings can be made, or none the plug-in
// could read for sure (no temporary folder, one whose name is not UTF-8 or
// gives the copy a path beyond the plug-in's limit, one where others could
// swap the private folder), the run goes on as any host's does: the plug-in
// reads the file itself, and a warning says what that costs.
TEST_F(HostCli, RunsWithoutAPrivateCopyWhenNoTemporaryFolderWorks) {
  namespace fs = std::filesystem;
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  const std::string host =
      Quote(LUMIVEX_HOST_PATH) + " " + Quote(ini) + " --json " + Quote(Out("r.json"));
  const TResult with = Shell(host);
  ASSERT_EQ(with.Status, 0) << with.Err;
  ASSERT_TRUE(Contains(Squeeze(with.Out), "units placed: 3 ")) << with.Out;
  // A folder whose name is length bytes long, in folders of at most 200.
  const auto folderOfLength = [this](const std::string &name, std::size_t length) {
    std::string path = Out(name);
    while (path.size() < length) {
      path += "/" + std::string(std::min<std::size_t>(200, length - path.size() - 1), 'd');
    }
    fs::create_directories(path);
    return path;
  };
  // The copy's path is the folder's and "/lumivex-XXXXXX/settings.ini".
  const std::size_t longest = LUMIVEX_SETTINGS_PATH_MAX - 28;
  const auto folderWithMode = [this](const std::string &name, fs::perms mode) {
    fs::create_directory(Out(name));
    fs::permissions(Out(name), mode);
    return Out(name);
  };
  struct Case {
    std::string Temp;
    bool Warns;
  };
  folderWithMode("open", fs::perms::all); // a folder above the temporary one
  std::vector<Case> cases = {
      {Out("no-such-folder"), true},
      {folderWithMode("not-utf8-\xff", fs::perms::owner_all), true},
      {folderOfLength("long-fits", longest), false},
      {folderOfLength("long-too", longest + 1), true},
      {folderWithMode("all-write", fs::perms::all), true},
      {folderWithMode("group-write", fs::perms::owner_all | fs::perms::group_all), true},
      {folderWithMode("sticky", fs::perms::all | fs::perms::sticky_bit), false},
      {folderWithMode("open/mine", fs::perms::owner_all), true},
  };
  if (geteuid() == 0) {
    const std::string theirs = folderWithMode("theirs", fs::perms(0755));
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    cases.push_back({theirs, true});
  }
  for (const Case &c : cases) {
    const TResult r = Shell("TMPDIR=" + Quote(c.Temp) + " " + host);
    const std::string name = c.Temp.substr(dir_.Path().string().size(), 40);
    EXPECT_EQ(r.Status, 0) << name << "\n" << r.Err;
    EXPECT_EQ(r.Out, with.Out) << name;
    EXPECT_EQ(Contains(r.Err, "the plug-in reads the file itself"), c.Warns) << name << "\n"
                                                                             << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), c.Warns ? 1 : 0) << name << "\n"
                                                                             << r.Err;
    if (fs::is_directory(c.Temp)) {
      EXPECT_TRUE(fs::is_empty(c.Temp)) << name;
    }
  }
}

TEST_F(HostCli, HelpShowsEveryOptionWithAnExampleAndTheExitCodes) {
  const TResult r = Host({"--help"});
  ASSERT_EQ(r.Status, 0);
  for (const char *option :
       {"--plugin", "--obj", "--ply", "--stl", "--3mf", "--thickness", "--print-size",
        "--filaments", "--base", "--3mf-for", "--glb", "--png", "--size", "--true-scale", "--json",
        "--explain", "--quiet", "--version"}) {
    // The option's entry, from the line that starts with it, runs up to the
    // next line that starts another option.
    const std::size_t at = r.Out.find(std::string("\n  ") + option + " ");
    ASSERT_NE(at, std::string::npos) << option;
    const std::string entry = r.Out.substr(at, r.Out.find("\n  -", at + 1) - at);
    EXPECT_NE(entry.find("(e.g. "), std::string::npos) << entry;
  }
  const std::size_t codes = r.Out.find("Exit codes:");
  ASSERT_NE(codes, std::string::npos) << r.Out;
  for (int code = 0; code <= 5; ++code) {
    EXPECT_TRUE(Contains(r.Out.substr(codes), "\n  " + std::to_string(code) + "  ")) << code;
  }
  // Within 80 columns, in groups, in words rather than parser notation.
  for (const std::string &line : test::Lines(r.Out)) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  std::size_t at = 0;
  for (const char *group : {"\nInputs:\n", "\nOutputs:\n", "\nPicture:\n", "\nOther:\n"}) {
    const std::size_t found = r.Out.find(group, at);
    ASSERT_NE(found, std::string::npos) << group << " missing or out of order\n" << r.Out;
    at = found;
  }
  EXPECT_LT(r.Out.find("--png"), r.Out.find("\nPicture:")) << r.Out;
  EXPECT_GT(r.Out.find("--size"), r.Out.find("\nPicture:")) << r.Out;
  for (const char *leftover : {"FILE:FILE", ":16 to 8192", "=800", "Positionals", "[settings]",
                               "Print this help message", "MM:", "--plugin-process"}) {
    EXPECT_FALSE(Contains(r.Out, leftover)) << leftover << "\n" << r.Out;
  }
  // The print options say their ranges and defaults in words.
  std::string flat; // the text with each line break and its indent as one space
  for (const std::string &line : test::Lines(r.Out)) {
    flat += line.substr(std::min(line.find_first_not_of(' '), line.size())) + ' ';
  }
  for (const char *words : {"from 0.3 to 100; 1.2 by default", "from 1 to 10000; 80 by default"}) {
    EXPECT_TRUE(Contains(flat, words)) << words << "\n" << r.Out;
  }
}

// Standard output is an output: whatever the host prints there (the
// summary, --explain, --help, --version), a full disk or a closed descriptor
// fails the run with exit 4 and "write error" on standard error, never
// exit 0 with nothing shown. A closed standard output is never taken by an
// output file: the summary does not end up in the OBJ.
TEST_F(HostCli, StandardOutputThatCannotBeWrittenFailsTheRun) {
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  struct Case {
    std::string Args; // quoted, after the host
    int Status;       // with stdout full or closed
  };
  const std::string obj = Out("shape.obj");
  const Case cases[] = {
      {Quote(ini), 4},
      {Quote(ini) + " --explain --quiet", 4},
      {"--help", 4},
      {"--version", 4},
      {Quote(ini) + " --obj " + Quote(obj), 4},
      {Quote(ini) + " --obj " + Quote(obj) + " --quiet", 0}, // nothing printed: nothing failed
      {"--nonsense", 2},                                     // failed already: its own code
  };
  struct Stdout {
    std::string Redirect;
    std::string Why; // after "write error"
  };
  const Stdout outs[] = {{">/dev/full", ": No space left on device"},
                         {">&-", ": Bad file descriptor"}};
  for (const Stdout &out : outs) {
    for (const Case &c : cases) {
      std::filesystem::remove(obj);
      std::filesystem::remove(Out("shape.mtl"));
      const std::string says = c.Args + " " + out.Redirect;
      const TResult r =
          Shell("( " + Quote(LUMIVEX_HOST_PATH) + " " + c.Args + " " + out.Redirect + " )");
      EXPECT_EQ(r.Status, c.Status) << says << "\n" << r.Err;
      if (c.Status == 4) {
        EXPECT_TRUE(Contains(r.Err, "lumivex-host: write error" + out.Why + "\n")) << says << "\n"
                                                                                   << r.Err;
      } else {
        EXPECT_FALSE(Contains(r.Err, "write error")) << says << "\n" << r.Err;
      }
      if (std::filesystem::exists(obj)) {
        EXPECT_EQ(ReadFile(obj).rfind("# ", 0), 0u) << says; // an OBJ, no summary in it
        EXPECT_FALSE(Contains(ReadFile(obj), "units placed")) << says;
      }
    }
  }
  // Written whole to a working standard output, the same runs exit 0.
  for (const char *args : {"--help", "--version"}) {
    EXPECT_EQ(Shell(Quote(LUMIVEX_HOST_PATH) + " " + args).Status, 0) << args;
  }
}

// --version names the program's version and the plug-in it loaded, the
// default one or the one --plugin names: its interface, and its own version
// as its file states it; when the plug-in cannot be loaded the program's
// version still comes first, then the failure.
TEST_F(HostCli, VersionNamesTheProgramAndTheLoadedPlugin) {
  const std::filesystem::path beside =
      std::filesystem::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so";
  const std::filesystem::path copy = dir_.Path() / "copy.so";
  std::filesystem::copy_file(beside, copy);
  struct Case {
    std::vector<std::string> Args;
    std::string Plugin;
  };
  const Case cases[] = {{{"--version"}, beside.string()},
                        {{"--version", "--plugin", copy.string()}, copy.string()},
                        {{"--plugin", copy.string(), "--version", "--quiet"}, copy.string()}};
  for (const Case &c : cases) {
    const TResult r = Host(c.Args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    ASSERT_EQ(test::Lines(r.Out).size(), 5u) << r.Out;
    EXPECT_EQ(test::Lines(r.Out)[0], "lumivex-host " LUMIVEX_VERSION);
    EXPECT_EQ(Field(r.Out, "plug-in"), c.Plugin);
    EXPECT_EQ(Field(r.Out, "display name"), "Lumivex,7");
    EXPECT_EQ(Field(r.Out, "interface"), "KV7 (PluginNameKV7, PluginExecKV7)");
    EXPECT_EQ(Field(r.Out, "plug-in version"), LUMIVEX_VERSION);
  }
  // A plug-in that gives no display name is named "(none)", in --version
  // and in a run's summary alike.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--plugin", LUMIVEX_NULL_NAME_PLUGIN_PATH});
    const TResult r = Host(all);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Field(r.Out, "display name"), "(none)") << r.Out;
  }
  const TResult missing = Host({"--version", "--plugin", Out("missing.so")});
  EXPECT_EQ(missing.Status, 3);
  EXPECT_EQ(missing.Out, "lumivex-host " LUMIVEX_VERSION "\n");
  EXPECT_TRUE(Contains(missing.Err, "missing.so: no such file")) << missing.Err;
}

// The plug-in's own version comes from its file: the plug-in built here
// carries one, and so does a copy cut after its note; a library or program
// that does not, a file cut short inside its note, text, a FIFO (at once)
// and no file at all give none.
TEST(HostVersion, PluginFileVersion) {
  const test::TempDir dir;
  const std::filesystem::path plugin =
      std::filesystem::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so";
  std::ifstream in(plugin, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::filesystem::path fifo = dir.Path() / "fifo.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path File;
    std::optional<std::string> Version;
  };
  const Case cases[] = {
      {plugin, LUMIVEX_VERSION},
      {LUMIVEX_NOT_A_PLUGIN_PATH, std::nullopt},
      {LUMIVEX_HOST_PATH, std::nullopt},
      {dir.Write("head.so", bytes.substr(0, 64)), std::nullopt},
      // The note lies near the start: a file cut after it still carries it,
      // one cut inside it does not.
      {dir.Write("half.so", bytes.substr(0, bytes.size() / 2)), LUMIVEX_VERSION},
      {dir.Write("note-cut.so",
                 bytes.substr(0, bytes.find(std::string("Lumivex\0", 8) + LUMIVEX_VERSION) + 10)),
       std::nullopt},
      {dir.Write("text.so", "Lumivex 1.1.0\n"), std::nullopt},
      {dir.Path() / "missing.so", std::nullopt},
      {fifo, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(host::PluginFileVersion(c.File), c.Version) << c.File;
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
  const TResult run = Host({settings, "--obj", Out("m.obj"), "--ply", Out("m.ply"), "--stl",
                            Out("m.stl"), "--glb", Out("m.glb")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const int faces = std::stoi(Field(run.Out, "faces with area"));
  ASSERT_GT(faces, 0);
  for (const char *file : {"m.obj", "m.ply", "m.stl"}) {
    const TResult info = Shell("assimp info " + Quote(Out(file)));
    ASSERT_EQ(info.Status, 0) << file << info.Err;
    const auto stats = AssimpInfo(info);
    EXPECT_EQ(stats.at("Faces"), std::to_string(2 * faces)) << file; // triangulated on import
  }
  // OBJ and glTF keep the units apart: one mesh per unit.
  EXPECT_EQ(AssimpInfo(Shell("assimp info " + Quote(Out("m.obj")))).at("Meshes"), "4");
  const TResult glb = Shell("assimp info " + Quote(Out("m.glb")));
  ASSERT_EQ(glb.Status, 0) << glb.Err;
  EXPECT_EQ(AssimpInfo(glb).at("Meshes"), "4");
  EXPECT_EQ(AssimpInfo(glb).at("Materials"), "4");
}

// PanelCount 2 twisted folds every quad onto a triangle: every format holds
// it as one triangle, which assimp takes as such, never as a quad of two
// triangles, one without area (which it reported as lines).
TEST_F(HostCli, FoldedQuadsLoadInAssimpAsTriangles) {
  if (Shell("command -v assimp").Status != 0) {
    if (std::getenv("CI") != nullptr) {
      FAIL() << "assimp (assimp-utils) is missing";
    }
    GTEST_SKIP() << "assimp (assimp-utils) is not installed";
  }
  const std::string settings =
      Settings("s.ini", "[Setup]\nPanelType=4\nPanelCount=2\nPanelTwisted=1\n");
  const TResult run = Host({settings, "--obj", Out("m.obj"), "--ply", Out("m.ply"), "--stl",
                            Out("m.stl"), "--glb", Out("m.glb")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Field(run.Out, "faces with area"), "24 (each panel one face, seen from both sides)");
  for (const char *file : {"m.obj", "m.ply", "m.stl", "m.glb"}) {
    const TResult info = Shell("assimp info " + Quote(Out(file)));
    ASSERT_EQ(info.Status, 0) << file << info.Err;
    const auto stats = AssimpInfo(info);
    EXPECT_EQ(stats.at("Faces"), "24") << file;
    EXPECT_EQ(stats.at("Primitive Types"), "triangles") << file;
  }
}

TEST_F(HostCli, JsonIsTheRecordToTheBit) {
  for (const std::string setup :
       {"PanelType=4\nPanelDimension=3\nPanelCount=5\nPanelTwisted=1\n", "PanelHeight=3\n"}) {
    const std::string settings = Settings("j.ini", "[Setup]\n" + setup);
    ASSERT_EQ(Host({settings, "--json", Out("r.json"), "--quiet"}).Status, 0);
    const nlohmann::json json = nlohmann::json::parse(ReadFile(Out("r.json")));

    // The same run on a record of canary bytes: a group number the run did
    // not write is a column no unit took, which JSON gives as null.
    const auto grid = test::MakeCanaryGrid();
    BuildShape(grid.get(), LoadSettings(test::TPathCell(std::filesystem::path(settings)).Text()));
    EXPECT_EQ(json["kind"], 2);
    EXPECT_EQ(json["rows"], 5);
    EXPECT_EQ(json["columns"], 257);
    int taken = 0;
    for (int row = 0; row < kGridRows; ++row) {
      for (int col = 0; col < kColumnCount; ++col) {
        for (int axis = 0; axis < 3; ++axis) {
          if (!test::PointUntouched(*grid, row, col)) {
            ASSERT_EQ(json["points"][row][col][axis].get<double>(), grid->Points[row][col][axis]);
          }
        }
        if (test::GroupUntouched(*grid, row, col)) {
          ASSERT_TRUE(json["groups"][row][col].is_null()) << row << ", " << col;
        } else {
          ASSERT_EQ(json["groups"][row][col].get<int>(), grid->Groups[row][col]);
          ++taken;
        }
      }
    }
    EXPECT_GT(taken, 0) << setup;
    EXPECT_LT(taken, kGridRows * kColumnCount) << setup;
  }
}

// Each unit carries the legend's colour in every format that has colours,
// under the name "unit-N" of its group number.
TEST_F(HostCli, EveryExportGivesAUnitItsLegendColour) {
  const std::string settings = Settings("c.ini", "[Setup]\nPanelType=6\nPanelTwisted=1\n");
  ASSERT_EQ(Host({settings, "--obj", Out("c.obj"), "--ply", Out("c.ply"), "--glb", Out("c.glb"),
                  "--quiet"})
                .Status,
            0);

  // OBJ: each group uses the material of its name; the material file gives
  // that unit's colour.
  std::map<std::string, std::array<double, 3>> kd;
  std::string material;
  for (const std::string &line : test::Lines(ReadFile(Out("c.mtl")))) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "newmtl") {
      words >> material;
    } else if (word == "Kd") {
      words >> kd[material][0] >> kd[material][1] >> kd[material][2];
    }
  }
  const std::string obj = ReadFile(Out("c.obj"));
  EXPECT_TRUE(Contains(obj, "mtllib c.mtl\n"));
  ASSERT_EQ(kd.size(), 4u);
  for (int unit = 0; unit < 4; ++unit) {
    const std::string name = "unit-" + std::to_string(unit);
    EXPECT_TRUE(Contains(obj, "g " + name + "\nusemtl " + name + "\n")) << name;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(kd.at(name)[k], shape::UnitColour(unit)[k], 1e-9) << name;
    }
  }

  // PLY: every face's colour is its unit's.
  const std::string ply = ReadFile(Out("c.ply"));
  const std::size_t body = ply.find("end_header\n") + 11;
  ASSERT_TRUE(Contains(ply.substr(0, body), "property int unit\nproperty uchar red\n"
                                            "property uchar green\nproperty uchar blue\n"));
  const std::size_t count = ply.find("element vertex ") + 15;
  const std::size_t vertices = std::stoul(ply.substr(count, ply.find('\n', count) - count));
  std::size_t at = body + vertices * 24;
  std::set<std::int32_t> units;
  while (at < ply.size()) {
    ASSERT_EQ(ply[at], 4);
    std::int32_t unit;
    std::memcpy(&unit, ply.data() + at + 17, 4);
    const shape::TRgb rgb = shape::UnitColourRgb(static_cast<std::size_t>(unit));
    ASSERT_TRUE(std::equal(rgb.begin(), rgb.end(),
                           reinterpret_cast<const std::uint8_t *>(ply.data() + at + 21)));
    units.insert(unit);
    at += 24;
  }
  EXPECT_EQ(at, ply.size());
  EXPECT_EQ(units, (std::set<std::int32_t>{0, 1, 2, 3}));

  // glTF: one mesh and material per unit, its colour in linear terms.
  const std::string glb = ReadFile(Out("c.glb"));
  std::uint32_t jsonSize;
  std::memcpy(&jsonSize, glb.data() + 12, 4);
  const nlohmann::json gltf = nlohmann::json::parse(glb.substr(20, jsonSize));
  ASSERT_EQ(gltf["meshes"].size(), 4u);
  for (int unit = 0; unit < 4; ++unit) {
    const nlohmann::json &mesh = gltf["meshes"][unit];
    const nlohmann::json &mat = gltf["materials"][mesh["primitives"][0]["material"].get<int>()];
    EXPECT_EQ(mesh["name"], "unit-" + std::to_string(unit));
    EXPECT_EQ(mat["name"], "unit-" + std::to_string(unit));
    for (int k = 0; k < 3; ++k) {
      const double srgb = shape::UnitColour(unit)[k];
      const double linear = srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
      EXPECT_NEAR(mat["pbrMetallicRoughness"]["baseColorFactor"][k].get<double>(), linear, 1e-9);
    }
  }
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

// True for a pixel of a lit face: one of the first units' colours, shaded
// (but not the flat colour of a legend swatch).
bool IsShaded(const std::uint8_t *p) {
  for (std::size_t unit = 0; unit < 4; ++unit) {
    const shape::TRgb base = shape::UnitColourRgb(unit);
    if (std::equal(base.begin(), base.end(), p)) {
      return false;
    }
    const double shade = static_cast<double>(p[0] + p[1] + p[2]) / (base[0] + base[1] + base[2]);
    bool matches = shade > 0.15 && shade < 1.3;
    for (int k = 0; k < 3; ++k) {
      matches = matches && std::fabs(p[k] - base[k] * shade) < 6;
    }
    if (matches) {
      return true;
    }
  }
  return false;
}

// The box around the lit faces' pixels, a stray one per hundred left out at
// each side (where anti-aliased lines mix into something like a face colour).
struct TShapeBox {
  int Pixels = 0;
  int MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
};
TShapeBox ShapeBox(const host::TImage &picture) {
  std::vector<int> xs, ys;
  for (int y = 0; y < picture.Height; ++y) {
    for (int x = 0; x < picture.Width; ++x) {
      if (IsShaded(test::Pixel(picture, x, y))) {
        xs.push_back(x);
        ys.push_back(y);
      }
    }
  }
  if (xs.empty()) {
    return {};
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  const std::size_t cut = xs.size() / 100;
  return {static_cast<int>(xs.size()), xs[cut], xs[xs.size() - 1 - cut], ys[cut],
          ys[ys.size() - 1 - cut]};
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
    const host::TImage picture = test::DecodePng(Out("p.png"));
    ASSERT_EQ(picture.Width, 300);
    ASSERT_EQ(picture.Height, 300);
    EXPECT_TRUE(test::IsColour(picture.Rgb.data(), shape::kBackground));

    // The shape fills a good part of the frame, centred.
    const TShapeBox box = ShapeBox(picture);
    EXPECT_GT(box.Pixels, 300 * 300 / 8) << c.preset;
    EXPECT_NEAR((box.MinX + box.MaxX) / 2.0, 150, 15) << c.preset;
    EXPECT_NEAR((box.MinY + box.MaxY) / 2.0, 150, 15) << c.preset;
    EXPECT_GT(box.MaxX - box.MinX, 150) << c.preset;

    // Lit from a side: many shades. One hue per unit, each a real share.
    std::set<int> shades;
    std::map<int, int> hues;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        const std::uint8_t *p = test::Pixel(picture, x, y);
        if (IsShaded(p)) {
          shades.insert(p[0] + p[1] + p[2]);
          ++hues[HueBucket(p)];
        }
      }
    }
    EXPECT_GT(shades.size(), 20u) << c.preset;
    int majorHues = 0;
    for (const auto &[hue, count] : hues) {
      majorHues += (hue >= 0 && count > box.Pixels / 20) ? 1 : 0;
    }
    EXPECT_EQ(majorHues, c.units) << c.preset;
  }
}

// The words of a picture, found where they belong: the caption at the top
// left, the legend at the top right, the axis names at the bottom left, and
// the reason for an empty picture in its middle.
TEST_F(HostCli, PictureSaysWhatItShows) {
  const int size = 360; // font cells of one pixel
  const host::TRect topLeft{0, 0, size / 2, size / 4};
  const host::TRect topRight{size / 2, 0, size / 2, size / 4};
  const host::TRect middle{0, size / 3, size, size / 3};
  const host::TRect bottomLeft{0, size / 2, size / 2, size / 2};
  const host::TRect bottom{0, size * 3 / 4, size, size / 4};
  struct Case {
    std::string Setup;
    std::vector<std::string> Caption;
    std::vector<std::string> Footer;
    std::vector<std::string> Legend;
    std::vector<std::string> Middle; // words in the middle of an empty picture
  };
  const Case cases[] = {
      {"PanelType=4\nPanelDimension=2\nPanelCount=4\nPanelTwisted=1\n",
       {"w.ini", "3 units placed"},
       {"preset 4, 2 axis sets of 4 quads", "twisted"},
       {"unit 0", "unit 1", "unit 2"},
       {}},
      {"PanelType=6\nPanelCount=16\n",
       {"w.ini", "2 of 4 units placed", "2 of 4 units placed: each needs"},
       {"preset 6, 1 axis set of 16 quads"},
       {"unit 0", "unit 1"},
       {}},
      {"PanelDimension=3\nPanelCount=60\n",
       {"w.ini", "no unit placed"},
       {"preset 0, 3 axis sets of 60 quads", "flat"},
       {},
       {"no unit placed: a unit needs 4 x PanelDimension x", "1440 columns"}},
      {"PanelHeight=3\n",
       {"1 unit placed"},
       {"step 3"},
       {"unit 0 (no faces)"},
       {"unit 0 has no faces with area: PanelHeight 3 does not", "divide 256"}},
  };
  for (const Case &c : cases) {
    const std::string settings = Settings("w.ini", "[Setup]\n" + c.Setup);
    ASSERT_EQ(
        Host({settings, "--png", Out("w.png"), "--size", std::to_string(size), "--quiet"}).Status,
        0);
    const host::TImage picture = test::DecodePng(Out("w.png"));
    ASSERT_EQ(picture.Width, size);
    int lastY = -1;
    for (const std::string &words : c.Caption) {
      const test::TSpot at = test::FindText(picture, words, host::kTextColour, 1, topLeft);
      EXPECT_TRUE(at.Found()) << c.Setup << ": " << words;
      EXPECT_GT(at.Y, lastY) << words; // line by line
      lastY = at.Y;
    }
    for (const std::string &words : c.Footer) {
      EXPECT_TRUE(test::FindText(picture, words, host::kTextColour, 1, bottom).Found())
          << c.Setup << ": " << words;
    }
    // The legend: a swatch of the unit's very colour before each name, in
    // the order of the group numbers.
    lastY = -1;
    for (std::size_t unit = 0; unit < 4; ++unit) {
      const std::string name = "unit " + std::to_string(unit);
      const test::TSpot at = test::FindText(picture, name, host::kTextColour, 1, topRight);
      const bool listed = unit < c.Legend.size();
      EXPECT_EQ(at.Found(), listed) << c.Setup << ": " << name;
      if (listed) {
        EXPECT_TRUE(test::FindText(picture, c.Legend[unit], host::kTextColour, 1, topRight).Found())
            << c.Legend[unit];
        EXPECT_GT(at.Y, lastY) << name;
        lastY = at.Y;
        EXPECT_TRUE(
            test::IsColour(test::Pixel(picture, at.X - 5, at.Y + 3), shape::UnitColourRgb(unit)))
            << name;
      }
    }
    for (int axis = 0; axis < 3; ++axis) {
      const std::string name(1, "xyz"[axis]);
      EXPECT_TRUE(test::FindText(picture, name, host::kAxisColours[axis], 1, bottomLeft).Found())
          << c.Setup << ": axis " << name;
    }
    for (const std::string &words : c.Middle) {
      EXPECT_TRUE(test::FindText(picture, words, host::kTextColour, 1, middle).Found())
          << c.Setup << ": " << words;
    }
    if (!c.Middle.empty()) { // no face, only a stray pixel of a line's edge
      EXPECT_LT(ShapeBox(picture).Pixels, 10) << c.Setup;
    }
  }
}

// Folders and files named in any language: the settings are read, every
// export is written where it is named with the bytes an ASCII-named run
// writes, the summary names the files as given, and the caption draws one
// glyph per code point (the box for each the font lacks).
TEST_F(HostCli, PathsInAnyLanguage) {
  const std::string setup = "[Setup]\nPanelType=4\nPanelDimension=2\nPanelCount=4\n";
  const std::vector<std::string> exports = {"--obj", "--stl", "--glb", "--ply", "--json", "--png"};
  const auto run = [&](const std::filesystem::path &folder, const std::string &name) {
    std::filesystem::create_directories(folder);
    const std::string settings = (folder / (name + ".ini")).string();
    std::ofstream(settings) << setup;
    std::vector<std::string> args = {settings, "--size", "240"};
    for (const std::string &option : exports) {
      args.push_back(option);
      args.push_back((folder / (name + "." + option.substr(2))).string());
    }
    const TResult r = Host(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(Field(r.Out, "settings"), settings);
    EXPECT_EQ(Field(r.Out, "units placed").substr(0, 2), "3 ") << name;
    EXPECT_EQ(Field(r.Out, "wrote STL"), (folder / (name + ".stl")).string());
    return r;
  };
  run(dir_.Path() / "ascii", "shape");
  const std::string names[][2] = {
      {"Mes formes \xC3\xA9t\xC3\xA9", "r\xC3\xA9glages \xC3\xA9t\xC3\xA9"},
      {"\xD0\xA4\xD0\xB8\xD0\xB3\xD1\x83\xD1\x80\xD1\x8B",
       "\xD1\x84\xD0\xB8\xD0\xB3\xD1\x83\xD1\x80\xD0\xB0"},
      {"\xE5\xBD\xA2", "\xE8\xA8\xAD\xE5\xAE\x9A"},
  };
  for (const auto &[folderName, name] : names) {
    const std::filesystem::path folder = dir_.Path() / folderName;
    run(folder, name);
    for (const char *extension : {"stl", "glb", "ply", "json", "mtl"}) {
      EXPECT_EQ(ReadFile(folder / (name + "." + extension)),
                ReadFile(dir_.Path() / "ascii" / (std::string("shape.") + extension)))
          << name << "." << extension;
    }
    EXPECT_NE(ReadFile(folder / (name + ".obj")).find("mtllib " + name + ".mtl\n"),
              std::string::npos);
    const host::TImage picture = test::DecodePng((folder / (name + ".png")).string());
    ASSERT_EQ(picture.Width, 240);
    EXPECT_TRUE(
        test::FindText(picture, name + ".ini", host::kTextColour, 1, {0, 0, 160, 40}).Found())
        << name;
  }
}

// A thumbnail is all shape: no words cover it, down to the smallest size.
TEST_F(HostCli, SmallPicturesLeaveTheWordsOut) {
  const std::string settings = Settings("s.ini", "[Setup]\nPanelType=3\n");
  for (const int size : {16, 100}) {
    ASSERT_EQ(
        Host({settings, "--png", Out("s.png"), "--size", std::to_string(size), "--quiet"}).Status,
        0);
    const host::TImage picture = test::DecodePng(Out("s.png"));
    ASSERT_EQ(picture.Width, size);
    ASSERT_EQ(picture.Height, size);
    EXPECT_GT(ShapeBox(picture).Pixels, size * size / 8) << size;
    int words = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        words += test::IsColour(test::Pixel(picture, x, y), host::kTextColour) ? 1 : 0;
      }
    }
    EXPECT_EQ(words, 0) << size;
  }
}

// --true-scale frames the cube the plug-in fills, whatever the shape: a
// small unit stays small and where it is, instead of filling the picture.
TEST_F(HostCli, TrueScaleKeepsSmallUnitsSmall) {
  const auto draw = [&](const std::string &setup, bool trueScale) {
    std::vector<std::string> args = {
        Settings("t.ini", "[Setup]\n" + setup), "--png", Out("t.png"), "--size", "300", "--quiet"};
    if (trueScale) {
      args.push_back("--true-scale");
    }
    EXPECT_EQ(Host(args).Status, 0);
    return ShapeBox(test::DecodePng(Out("t.png")));
  };
  // Preset 5 with room for one unit only: radius 0.2421875, centred on x = 0.7265625.
  const std::string oneSmallUnit = "PanelType=5\nPanelCount=32\n";
  const TShapeBox fitted = draw(oneSmallUnit, false);
  const TShapeBox small = draw(oneSmallUnit, true);
  const TShapeBox large = draw("PanelType=0\nPanelCount=32\n", true);
  EXPECT_GT(fitted.Pixels, 300 * 300 / 8);
  EXPECT_LT(small.Pixels * 6, fitted.Pixels);
  EXPECT_LT(small.Pixels * 6, large.Pixels);
  // Off to the side the unit stands on (x grows to the right and towards the eye).
  EXPECT_GT((small.MinX + small.MaxX) / 2.0, 150 + 20);
  EXPECT_TRUE(test::FindText(test::DecodePng(Out("t.png")), "true scale", host::kTextColour, 1,
                             {0, 240, 300, 60})
                  .Found());
}

// --filaments and --base reach the 3MF: its parts (PrusaSlicer's model
// configuration, stored as it is in the package) on their extruders, the
// footing last; the defaults give the bytes of a run without them.
TEST_F(HostCli, ThreeMfPartsTakeTheirExtrudersAndTheFooting) {
  const std::string settings = Settings("three.ini", "[Setup]\nPanelType=4\n"); // three units
  struct Case {
    std::vector<std::string> Options;
    std::vector<std::string> Parts; // name:extruder, in order
  };
  const Case cases[] = {
      {{}, {"unit-0:1", "unit-1:2", "unit-2:3"}},
      {{"--filaments", "3"}, {"unit-0:1", "unit-1:2", "unit-2:3"}},
      {{"--filaments", "2"}, {"unit-0:1", "unit-1:2", "unit-2:1"}},
      {{"--filaments", "1", "--base", "0.6"}, {"unit-0:1", "unit-1:1", "unit-2:1", "base:1"}},
      {{"--base", "10"}, {"unit-0:1", "unit-1:2", "unit-2:3", "base:1"}},
  };
  std::string plain;
  for (const Case &c : cases) {
    std::vector<std::string> args = {settings, "--3mf", Out("p.3mf"), "--quiet"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TResult r = Host(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string bytes = ReadFile(Out("p.3mf"));
    const std::size_t from = bytes.find("<config>");
    ASSERT_NE(from, std::string::npos);
    const std::string config = bytes.substr(from, bytes.find("</config>", from) - from);
    const std::regex part(R"re(key="name" value="([^"]*)"/>[^<]*<[^>]*ModelPart"/>[^<]*)re"
                          R"re(<metadata type="volume" key="extruder" value="(\d+)"/>)re");
    std::vector<std::string> parts;
    for (auto it = std::sregex_iterator(config.begin(), config.end(), part);
         it != std::sregex_iterator(); ++it) {
      parts.push_back((*it)[1].str() + ":" + (*it)[2].str());
    }
    EXPECT_EQ(parts, c.Parts) << config;
    if (c.Options.empty()) {
      plain = bytes;
    } else if (c.Options[0] == "--filaments" && c.Options[1] == "3") {
      EXPECT_EQ(bytes, plain) << "one filament per unit is the default";
    }
  }
}

// The plug-in's dynamic table zeroed: where the system's loader would die of
// a fault with no word, lumivex-host refuses it in a sentence, exit 3, for a
// run and for --version alike.
TEST_F(HostCli, AZeroedDynamicTableIsRefusedInASentence) {
  std::string bytes =
      ReadFile(std::filesystem::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so");
  Elf64_Ehdr header{};
  std::memcpy(&header, bytes.data(), sizeof header);
  bool zeroed = false;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_DYNAMIC) {
      std::memset(bytes.data() + segment.p_offset, 0, segment.p_filesz);
      zeroed = true;
    }
  }
  ASSERT_TRUE(zeroed);
  const std::string plugin = Settings("zeroed.so", bytes);
  const std::string told = "lumivex-host: cannot load plug-in " + plugin +
                           ": damaged library: its dynamic table names no string table "
                           "(DT_STRTAB, DT_STRSZ)\n";
  const std::vector<std::string> runs[] = {
      {"--plugin", plugin}, {"--version", "--plugin", plugin}, {"--plugin", plugin, "--quiet"}};
  for (const std::vector<std::string> &args : runs) {
    const TResult r = Host(args);
    EXPECT_EQ(r.Status, 3) << args.size() << ": " << r.Err;
    EXPECT_EQ(r.Err, told) << args.size();
  }
}

// The plug-in's path flipped, by another process, between the library and
// a FIFO while --version runs 100 times, each under a time limit: the file
// is opened once, without waiting, and only a regular file is read and
// loaded, so every run ends - with the version, or refusing "not a file".
TEST_F(HostCli, APluginPathFlippedToAFifoNeverHangs) {
  namespace fs = std::filesystem;
  fs::copy_file(fs::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so", dir_.Path() / "lib.so");
  const std::string plugin = Out("p.so");
  fs::create_hard_link(dir_.Path() / "lib.so", plugin);
  const std::string stop = Out("stop");
  // One process, no forks: a link to the library and a FIFO renamed over
  // p.so in turn, each left for a moment.
  const std::string flipper =
      "perl -MPOSIX -e 'chdir $ARGV[0]; for (my $i = 0; $i < 1000000 && !-e \"stop\"; $i++) {"
      " unlink(\"l.tmp\"); link(\"lib.so\", \"l.tmp\"); rename(\"l.tmp\", \"p.so\");"
      " select(undef, undef, undef, 0.0005);"
      " unlink(\"f.tmp\"); POSIX::mkfifo(\"f.tmp\", 0600); rename(\"f.tmp\", \"p.so\");"
      " select(undef, undef, undef, 0.0005); }' " +
      Quote(dir_.Path().string());
  // Each run's exit status, and the last line it told on stderr.
  const std::string runs = "for i in $(seq 100); do timeout 20 " + Quote(LUMIVEX_HOST_PATH) +
                           " --version --plugin " + Quote(plugin) + " > /dev/null 2> " +
                           Quote(Out("err")) + "; echo \"$? $(tail -n 1 " + Quote(Out("err")) +
                           ")\"; done";
  const TResult r = Shell("{ (" + flipper + ") & " + runs + "; touch " + Quote(stop) + "; wait; }");
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::map<std::string, int> outcomes;
  std::istringstream lines(r.Out);
  for (std::string line; std::getline(lines, line);) {
    ++outcomes[line];
  }
  std::string told;
  int runsSeen = 0;
  for (const auto &[line, count] : outcomes) {
    told += line + " x" + std::to_string(count) + "\n";
    runsSeen += count;
  }
  EXPECT_EQ(runsSeen, 100) << told;
  for (const auto &[line, count] : outcomes) {
    EXPECT_TRUE(line == "0 " ||
                line == "3 lumivex-host: cannot load plug-in " + plugin + ": not a file")
        << told;
  }
  std::cout << "runs: " << told;
}

// The exit status and peak memory (KiB) of lumivex-host run with args.
std::pair<int, long> PeakOfHost(const std::vector<std::string> &args) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char *> argv{const_cast<char *>(LUMIVEX_HOST_PATH)};
    for (const std::string &arg : args) {
      argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(LUMIVEX_HOST_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
    return {-1, -1};
  }
  return {WEXITSTATUS(status), usage.ru_maxrss};
}

// --version of a 512 MiB plug-in (the library with a sparse tail): only its
// headers and its note are read, so it needs no more memory than for the
// library alone, within a 64 MiB ceiling.
TEST_F(HostCli, VersionOfAHugePluginReadsOnlyItsHeaders) {
  namespace fs = std::filesystem;
  const fs::path plain = dir_.Path() / "plain.so";
  const fs::path huge = dir_.Path() / "huge.so";
  fs::copy_file(fs::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so", plain);
  fs::copy_file(plain, huge);
  fs::resize_file(huge, std::uintmax_t{512} << 20);
  const auto [plainStatus, plainPeak] = PeakOfHost({"--version", "--plugin", plain.string()});
  const auto [hugeStatus, hugePeak] = PeakOfHost({"--version", "--plugin", huge.string()});
  EXPECT_EQ(plainStatus, 0);
  EXPECT_EQ(hugeStatus, 0);
  EXPECT_LT(hugePeak - plainPeak, 64 * 1024) << plainPeak << " KiB vs " << hugePeak << " KiB";
  std::cout << "peak memory of --version: " << plainPeak << " KiB for the library, " << hugePeak
            << " KiB for it grown to 512 MiB\n";
  EXPECT_EQ(Field(Host({"--version", "--plugin", huge.string()}).Out, "plug-in version"),
            LUMIVEX_VERSION);
}

// Text from a file, an option or a path never reaches the terminal raw:
// every control character but the messages' own line breaks is written out,
// in the warnings, the mistakes, --explain, the summary and every error.
TEST_F(HostCli, ControlCharactersFromInputAreWrittenOut) {
  const std::string hostile = "\x1b]0;PWNED\a\x1b[2J";
  const std::string shown = "\\x1b]0;PWNED\\a\\x1b[2J";
  const std::string odd = Out("odd" + hostile + ".ini");
  std::filesystem::create_directory(Out("folder" + hostile));
  struct Case {
    const char *Name;
    std::vector<std::string> Args;
    int Status;
    std::string Says; // on standard error or output, written out
  };
  const Case cases[] = {
      {"a key",
       {Settings("key.ini", "[Setup]\n" + hostile + "=1\n")},
       0,
       shown + " is not a key of [Setup]"},
      {"a value, explained",
       {Settings("value.ini", "[Setup]\nPanelType=" + hostile + "\n"), "--explain"},
       0,
       "text \"" + shown + "\""},
      {"a value, a mistake",
       {Settings("value2.ini", "[Setup]\nPanelCount=" + hostile + "\n")},
       0,
       "PanelCount=" + shown + " is not a number"},
      {"a section", {Settings("section.ini", "[" + hostile + "]\n")}, 0, "has no [Setup]"},
      {"an unknown option", {"--" + hostile}, 2, "--" + shown + " is not an option"},
      {"an option's value", {"--size", hostile}, 2, "--size: " + shown},
      {"the settings path",
       {Settings("odd" + hostile + ".ini", "[Setup]\nPanelType=1\n")},
       0,
       "odd" + shown + ".ini"},
      {"the settings path, nothing set",
       {Settings("odd2" + hostile + ".ini", "[Other]\n")},
       0,
       "odd2" + shown + ".ini has no [Setup] section"},
      {"a missing settings file", {Out("missing" + hostile + ".ini")}, 2, "missing" + shown},
      {"a settings folder", {Out("folder" + hostile)}, 2, "folder" + shown},
      {"an output's folder", {"--png", Out("no" + hostile + "/x.png")}, 4, "no" + shown},
      {"an output written",
       {odd, "--ply", Out("shape" + hostile + ".ply")},
       0,
       "shape" + shown + ".ply"},
      // An OBJ's mtllib line cannot carry it: refused, the name still shown safely.
      {"an OBJ's material file",
       {odd, "--obj", Out("shape" + hostile + ".obj")},
       2,
       "shape" + shown + ".obj"},
      {"a line break in a path", {Out("line\nbreak.ini")}, 2, "line\\nbreak.ini"},
  };
  for (const Case &c : cases) {
    const TResult r = Host(c.Args);
    EXPECT_EQ(r.Status, c.Status) << c.Name << "\n" << r.Err;
    const std::string told = r.Out + r.Err;
    EXPECT_TRUE(Contains(told, c.Says)) << c.Name << "\n" << told;
    const auto raw = std::find_if(told.begin(), told.end(), [](char ch) {
      const auto byte = static_cast<unsigned char>(ch);
      return (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F;
    });
    EXPECT_EQ(raw, told.end()) << c.Name << ": a raw control byte "
                               << (raw == told.end() ? 0 : int{static_cast<unsigned char>(*raw)})
                               << "\n"
                               << told;
  }
}

// The files left in folder after a run, its own dot files included.
std::vector<std::string> LeftIn(const std::filesystem::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A crash inside the system's loader, or in the library's own code while it
// loads or unloads, is the plug-in's: every damage below killed lumivex-host
// (SIGSEGV) or stopped it on the loader's assertion (exit 127). Now each is
// exit 3 and a last line naming the plug-in, what ended it and when, in a
// run with outputs (none written, no temporary and no private copy of the
// settings left) and in --version (its first line out before any loading).
TEST_F(HostCli, ADamagedPluginThatCrashesTheLoaderIsExit3) {
  namespace fs = std::filesystem;
  const fs::path temp = dir_.Path() / "temp";
  const fs::path out = dir_.Path() / "out";
  fs::create_directory(temp);
  fs::create_directory(out);
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  const std::string plugin = (dir_.Path() / "damaged.so").string();
  // A crash, the loader's assertion, or (where memory is short, as under a
  // sanitizer's reservations) the loader's refusal.
  const std::regex told("lumivex-host: (the plug-in " + plugin +
                        " (crashed \\(SIG[A-Z]+: [a-z ]+\\)|ended its process \\(exit status "
                        "127\\)) (while loading|while unloading)|cannot load plug-in " +
                        plugin + ": .+)\n");
  const std::string host = "ulimit -c 0; TMPDIR=" + Quote(temp.string()) + " " +
                           Quote(LUMIVEX_HOST_PATH) + " --plugin " + Quote(plugin) + " ";
  for (const test::TLoaderDamage &damage : test::LoaderDamages()) {
    fs::remove_all(out);
    fs::create_directory(out);
    test::TElfBytes elf(ReadFile(fs::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so"));
    damage.Damage(elf);
    dir_.Write("damaged.so", elf.Bytes());
    const TResult run = Shell(host + Quote(ini) + " --obj " + Quote((out / "x.obj").string()) +
                              " --png " + Quote((out / "x.png").string()));
    const TResult version = Shell(host + "--version");
    EXPECT_EQ(LeftIn(temp), std::vector<std::string>{}) << damage.Name;
    // Where it landed where it loads, it ran on damaged data: its outputs
    // written, or none when it placed nothing.
    if (!damage.AlwaysFaults && (run.Status == 0 || run.Status == 5)) {
      EXPECT_TRUE(version.Status == 0 || version.Status == 3) << damage.Name;
      continue;
    }
    EXPECT_EQ(run.Status, 3) << damage.Name << "\n" << run.Err;
    const std::vector<std::string> lines = test::Lines(run.Err);
    ASSERT_FALSE(lines.empty()) << damage.Name;
    EXPECT_TRUE(std::regex_match(lines.back() + "\n", told)) << damage.Name << "\n" << run.Err;
    EXPECT_EQ(run.Out, "") << damage.Name;
    EXPECT_EQ(LeftIn(out), std::vector<std::string>{}) << damage.Name;
    if (!damage.AlwaysFaults && version.Status == 0) {
      continue;
    }
    EXPECT_EQ(version.Status, 3) << damage.Name << "\n" << version.Err;
    EXPECT_EQ(version.Out, "lumivex-host " LUMIVEX_VERSION "\n") << damage.Name;
    const std::vector<std::string> versionLines = test::Lines(version.Err);
    ASSERT_FALSE(versionLines.empty()) << damage.Name;
    EXPECT_TRUE(std::regex_match(versionLines.back() + "\n", told)) << damage.Name << "\n"
                                                                    << version.Err;
  }
}

// Copies of the plug-in with a few bytes replaced at random where the loader
// acts on them (a fixed seed: the same copies each time). Many load, many
// are refused, some crash the loader or the library: every run ends in exit
// 0 or 3, never by a signal or the loader's own exit.
TEST_F(HostCli, RandomlyDamagedPluginsEndInExit0Or3) {
  namespace fs = std::filesystem;
  const std::string whole = ReadFile(fs::path(LUMIVEX_HOST_PATH).parent_path() / "lumivex.so");
  const std::string plugin = (dir_.Path() / "random.so").string();
  std::mt19937 random(20261215);
  std::map<int, int> ends;
#if defined(__SANITIZE_ADDRESS__)
  const int copies = 20; // each run is slow under the sanitizers
#else
  const int copies = 100;
#endif
  for (int copy = 0; copy < copies; ++copy) {
    dir_.Write("random.so", test::RandomlyDamaged(whole, random));
    const TResult r =
        Shell("ulimit -c 0; " + Quote(LUMIVEX_HOST_PATH) + " --quiet --plugin " + Quote(plugin));
    ++ends[r.Status];
    EXPECT_TRUE(r.Status == 0 || r.Status == 3) << copy << ": " << r.Status << "\n" << r.Err;
    if (r.Status == 3 && !r.Err.empty()) {
      const std::string last = test::Lines(r.Err).back();
      EXPECT_EQ(last.rfind("lumivex-host: ", 0), 0u) << copy << ": " << r.Err;
      EXPECT_NE(last.find(plugin), std::string::npos) << copy << ": " << r.Err;
    }
  }
  std::cout << "exit 0: " << ends[0] << ", exit 3: " << ends[3] << " of " << copies
            << " damaged copies\n";
}

// A plug-in whose own code crashes, exits or aborts - in its start-up code,
// PluginNameKV7, PluginExecKV7 or its close-down code - ends lumivex-host
// with exit 3 and the sentence, in a run and in --version: no output is
// written, the settings' private copy is gone, and what lumivex-host printed
// before loading is printed once, whatever the plug-in's exit does.
TEST_F(HostCli, APluginThatCrashesInItsOwnCodeIsExit3) {
  namespace fs = std::filesystem;
  const fs::path temp = dir_.Path() / "temp";
  const fs::path out = dir_.Path() / "out";
  fs::create_directory(temp);
  fs::create_directory(out);
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  const std::string plugin = std::string("lumivex-host: the plug-in ") + LUMIVEX_FAULTY_PLUGIN_PATH;
  const std::string segv = " crashed (SIGSEGV: segmentation fault)";
  struct Case {
    const char *Fault;
    std::string Told; // after "the plug-in PATH"
    bool InVersion;   // --version meets it too
  };
  const Case cases[] = {
      {"load-segv", segv + " while loading", true},
      {"load-exit", " ended its process (exit status 0) while loading", true},
      {"name-segv", segv + " in PluginNameKV7", true},
      {"exec-abort", " crashed (SIGABRT: aborted) in PluginExecKV7", false},
      {"exec-segv", segv + " in PluginExecKV7", false},
      {"exec-null", segv + " in PluginExecKV7", false},
      {"exec-exit", " ended its process (exit status 0) in PluginExecKV7", false},
      {"unload-segv", segv + " while unloading", true},
  };
  for (const Case &c : cases) {
    const std::string host = "ulimit -c 0; LUMIVEX_FAULT=" + std::string(c.Fault) +
                             " TMPDIR=" + Quote(temp.string()) + " " + Quote(LUMIVEX_HOST_PATH) +
                             " --plugin " + Quote(LUMIVEX_FAULTY_PLUGIN_PATH) + " ";
    const TResult run = Shell(host + Quote(ini) + " --obj " + Quote((out / "x.obj").string()));
    EXPECT_EQ(run.Status, 3) << c.Fault << "\n" << run.Err;
    EXPECT_EQ(run.Err, plugin + c.Told + "\n") << c.Fault;
    EXPECT_EQ(run.Out, "") << c.Fault;
    EXPECT_EQ(LeftIn(out), std::vector<std::string>{}) << c.Fault;
    EXPECT_EQ(LeftIn(temp), std::vector<std::string>{}) << c.Fault;
    const TResult version = Shell(host + "--version");
    if (c.InVersion) {
      EXPECT_EQ(version.Status, 3) << c.Fault << "\n" << version.Err;
      EXPECT_EQ(version.Out, "lumivex-host " LUMIVEX_VERSION "\n") << c.Fault;
      EXPECT_EQ(version.Err, plugin + c.Told + "\n") << c.Fault;
    } else {
      EXPECT_EQ(version.Status, 0) << c.Fault << "\n" << version.Err;
      EXPECT_EQ(Field(version.Out, "display name"), "Faulty") << c.Fault;
    }
  }
}

// An interrupt while the plug-in runs (here it never returns) ends
// lumivex-host by that signal as before, its handler removing the private
// copy of the settings; the plug-in's process goes with it.
TEST_F(HostCli, AnInterruptWhileThePluginRunsEndsItsProcessToo) {
  namespace fs = std::filesystem;
  const fs::path temp = dir_.Path() / "temp";
  fs::create_directory(temp);
  const std::string ini = Settings("s.ini", "[Setup]\nPanelType=3\n");
  // A mark only the processes of this run carry, in their environment.
  const std::string mark = "LUMIVEX_TEST_RUN=" + dir_.Path().filename().string();
  for (const int signal : {SIGTERM, SIGHUP, SIGKILL}) {
    const TResult r =
        Shell("ulimit -c 0; export LUMIVEX_FAULT=exec-hang " + mark +
              " TMPDIR=" + Quote(temp.string()) + "; " + Quote(LUMIVEX_HOST_PATH) + " --plugin " +
              Quote(LUMIVEX_FAULTY_PLUGIN_PATH) + " " + Quote(ini) + " & host=$!; " +
              // Until the plug-in's process runs, then a little longer.
              "for i in $(seq 100); do [ -n \"$(ls -A " + Quote(temp.string()) +
              ")\" ] && break; sleep 0.05; done; sleep 0.2; kill -" + std::to_string(signal) +
              " $host; wait $host; echo $?");
    EXPECT_EQ(r.Out, std::to_string(128 + signal) + "\n") << signal << "\n" << r.Err;
    if (signal != SIGKILL) {
      EXPECT_EQ(LeftIn(temp), std::vector<std::string>{}) << signal;
    }
    // No process of this run is left, the plug-in's included.
    bool left = true;
    for (int wait = 0; wait < 100 && left; ++wait) {
      left = false;
      for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string environment = ReadFile(entry.path() / "environ");
        left = left || environment.find(mark + '\0') != std::string::npos;
      }
      if (left) {
        usleep(20000);
      }
    }
    EXPECT_FALSE(left) << signal;
    fs::remove_all(temp);
    fs::create_directory(temp);
  }
}

} // namespace
} // namespace lumivex
