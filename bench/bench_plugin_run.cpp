// What one run costs, next to the least any run could cost: the floor is one
// read of the same settings file, the distinct sines and cosines a unit needs,
// and writing the record's points and group numbers once.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lumivex/plugin.h"
#include "uBuildShape.h"
#include "uPanelConfig.h"
#include "uPanelUnit.h"
#include "uShapeGrid.h"

namespace {

using namespace lumivex;

struct TSettingsCase {
  const char *Name;
  const char *Text;
  TPanelConfig Config;
};

const TSettingsCase kCases[] = {
    {"default",
     "[Setup]\nPanelType=0\nPanelDimension=1\nPanelCount=8\nPanelHeight=2\nPanelTwisted=0\n",
     TPanelConfig{0, 1, 8, 2, false}},
    {"heavy",
     "[Setup]\nPanelType=0\nPanelDimension=1\nPanelCount=64\nPanelHeight=1\nPanelTwisted=1\n",
     TPanelConfig{0, 1, 64, 1, true}},
};

// The settings file of a case, written once into the temporary folder.
std::string SettingsPath(const TSettingsCase &c) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / (std::string("lumivex-bench-") + c.Name + ".ini");
  std::ofstream(path, std::ios::binary) << c.Text;
  return path.string();
}

std::unique_ptr<TShapeGrid> MakeGrid() {
  return std::make_unique<TShapeGrid>();
}

void BM_PluginExec(benchmark::State &state) {
  const TSettingsCase &c = kCases[state.range(0)];
  const std::string path = SettingsPath(c);
  std::vector<std::uint16_t> text(path.begin(), path.end());
  text.push_back(0);
  const std::uint16_t *cell = text.data();
  auto grid = MakeGrid();
  for (auto _ : state) {
    PluginExecKV7(&cell, grid.get());
    benchmark::DoNotOptimize(grid.get());
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.Name);
}

void BM_BuildShape(benchmark::State &state) {
  const TSettingsCase &c = kCases[state.range(0)];
  auto grid = MakeGrid();
  for (auto _ : state) {
    BuildShape(grid.get(), c.Config);
    benchmark::DoNotOptimize(grid.get());
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.Name);
}

void BM_LoadSettings(benchmark::State &state) {
  const TSettingsCase &c = kCases[state.range(0)];
  const std::string path = SettingsPath(c);
  const std::vector<std::uint16_t> text = [&] {
    std::vector<std::uint16_t> units(path.begin(), path.end());
    units.push_back(0);
    return units;
  }();
  for (auto _ : state) {
    TPanelConfig config = LoadSettings(text.data());
    benchmark::DoNotOptimize(config);
  }
  state.SetLabel(c.Name);
}

// The floor: what a run cannot avoid.
void BM_Floor(benchmark::State &state) {
  const TSettingsCase &c = kCases[state.range(0)];
  const std::string path = SettingsPath(c);
  auto grid = MakeGrid();
  // Distinct angles: count of them, plus one more when twisted.
  const int angles = c.Config.Count + (c.Config.Twisted ? 1 : 0);
  std::vector<double> sines(angles), cosines(angles);
  for (auto _ : state) {
    // One read of the settings file.
    char buffer[4096];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    benchmark::DoNotOptimize(got);
    benchmark::DoNotOptimize(buffer);
    // The distinct sines and cosines of the unit.
    for (int j = 0; j < angles; ++j) {
      const double theta = (static_cast<double>(j) * kFullTurn) / c.Config.Count;
      sines[j] = std::sin(theta);
      cosines[j] = std::cos(theta);
    }
    benchmark::DoNotOptimize(sines.data());
    benchmark::DoNotOptimize(cosines.data());
    // Every point and group number written once.
    for (int row = 0; row < kGridRows; ++row) {
      for (int col = 0; col < kGridStride; ++col) {
        grid->Points[row][col] = TDbl3D{{cosines[col % angles], sines[col % angles], 0.0}};
        grid->Groups[row][col] = col;
      }
    }
    benchmark::DoNotOptimize(grid.get());
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.Name);
}

BENCHMARK(BM_PluginExec)->Arg(0)->Arg(1);
BENCHMARK(BM_BuildShape)->Arg(0)->Arg(1);
BENCHMARK(BM_LoadSettings)->Arg(0)->Arg(1);
BENCHMARK(BM_Floor)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
