// lumivex-host's glTF files held against the Khronos glTF validator, run
// under Node.js from the npm registry's package (installed by the
// GltfValidator.Install test into the build tree).
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_cli.h"

namespace lumivex {
namespace {

using test::HostCli;
using test::Quote;
using test::TResult;

class GlbValidator : public HostCli {
protected:
  void SetUp() override {
    validator_ = std::filesystem::path(LUMIVEX_GLTF_VALIDATOR_DIR) / "validate-gltf.mjs";
    if (!std::filesystem::exists(std::filesystem::path(LUMIVEX_GLTF_VALIDATOR_DIR) /
                                 "node_modules/gltf-validator")) {
      if (std::getenv("CI") != nullptr) {
        FAIL() << "the glTF validator is not installed (Node.js and npm, and the npm registry)";
      }
      GTEST_SKIP() << "the glTF validator is not installed: see the GltfValidator.Install test";
    }
  }

  // The validator's report on file; fails the test unless it ran.
  nlohmann::json Validate(const std::string &file) {
    const TResult r = Shell("node " + Quote(validator_.string()) + " " + Quote(file));
    EXPECT_TRUE(r.Status == 0 || r.Status == 1) << r.Err;
    return nlohmann::json::parse(r.Out, nullptr, false);
  }

  std::filesystem::path validator_;
};

// Shapes of every kind: many units, three axis sets, twisted quads with
// slivers, faces of no unit at all, and nothing to draw.
TEST_F(GlbValidator, EveryShapeIsValidGltf) {
  struct Case {
    std::string Setup;
    int Meshes; // 0: nothing to export, refused
  };
  const Case cases[] = {
      {"PanelType=6\nPanelDimension=3\nPanelCount=5\nPanelTwisted=1\n", 2},
      {"PanelType=4\nPanelDimension=2\nPanelCount=4\nPanelTwisted=1\n", 3},
      {"PanelType=0\nPanelCount=64\nPanelHeight=1\nPanelTwisted=1\n", 1},
      {"PanelType=5\n", 4},
      {"PanelDimension=3\nPanelCount=60\n", 0}, // no unit placed
      {"PanelHeight=3\n", 0},                   // a unit without faces
  };
  for (const Case &c : cases) {
    const std::string settings = Settings("g.ini", "[Setup]\n" + c.Setup);
    ASSERT_EQ(Host({settings, "--glb", Out("g.glb"), "--quiet"}).Status, c.Meshes == 0 ? 5 : 0)
        << c.Setup;
    if (c.Meshes == 0) {
      continue;
    }
    const nlohmann::json report = Validate(Out("g.glb"));
    ASSERT_TRUE(report.is_object()) << c.Setup;
    EXPECT_EQ(report["mimeType"], "model/gltf-binary") << c.Setup;
    EXPECT_EQ(report["issues"]["numErrors"], 0) << c.Setup << report["issues"].dump(1);
    EXPECT_EQ(report["issues"]["numWarnings"], 0) << c.Setup << report["issues"].dump(1);
    EXPECT_EQ(report["info"].value("drawCallCount", 0), c.Meshes) << c.Setup;
  }
}

// The validator does find faults: a GLB cut short is not passed.
TEST_F(GlbValidator, ValidatorRejectsABrokenFile) {
  ASSERT_EQ(Host({"--glb", Out("whole.glb"), "--quiet"}).Status, 0);
  const std::string bytes = test::ReadFile(Out("whole.glb"));
  dir_.Write("cut.glb", bytes.substr(0, bytes.size() - 100));
  const nlohmann::json report = Validate(Out("cut.glb"));
  ASSERT_TRUE(report.is_object());
  EXPECT_GT(report["issues"]["numErrors"].get<int>(), 0);
}

} // namespace
} // namespace lumivex
