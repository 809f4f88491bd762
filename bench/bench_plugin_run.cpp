// What one run costs next to the least any run could cost. A run is called
// as a host calls it: through the shipped library, loaded at run time. The
// floor is the work no run can avoid, written as plainly as possible: the
// same settings file checked (stat), opened without waiting, checked as opened
// (fstat), read once, checked again as read (fstat) and closed - a safe read
// needs all three checks - the distinct sines and
// cosines of the unit looked up, and the record's points and group numbers
// written once, as a block copy. The two parts of a run, LoadSettings and
// BuildShape, are measured beside them from the same sources.
//
// With --first-call the program instead times, over fresh loads, loading the
// library and the first call after it on a record never touched before.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lumivex/plugin.h"
#include "support.h"
#include "uBuildShape.h"
#include "uPanelConfig.h"
#include "uPluginLoader.h"
#include "uQuadAngles.h"

namespace {

using namespace lumivex;

struct TSettingsCase {
  const char *Name;
  const char *Text;
};

const TSettingsCase kCases[] = {
    {"default",
     "[Setup]\nPanelType=0\nPanelDimension=1\nPanelCount=8\nPanelHeight=2\nPanelTwisted=0\n"},
    {"heavy",
     "[Setup]\nPanelType=0\nPanelDimension=1\nPanelCount=64\nPanelHeight=1\nPanelTwisted=1\n"},
};

// The settings file of a case, written once into a folder of its own.
const std::filesystem::path &SettingsFile(int index) {
  static const test::TempDir dir;
  static std::filesystem::path paths[std::size(kCases)];
  if (paths[index].empty()) {
    paths[index] = dir.Write(std::string(kCases[index].Name) + ".ini", kCases[index].Text);
  }
  return paths[index];
}

// The shipped library, loaded once as a host loads it.
const host::TLoadedPlugin &Plugin() {
  static const host::TLoadedPlugin plugin(LUMIVEX_PLUGIN_PATH);
  return plugin;
}

void BM_PluginExec(benchmark::State &state) {
  const test::TPathCell path(SettingsFile(static_cast<int>(state.range(0))));
  std::vector<std::uint8_t> record = test::CanaryRecord();
  const PluginExecKV7Fn exec = Plugin().Exec();
  if (exec == nullptr) {
    state.SkipWithError(Plugin().Loaded().Error().c_str());
    return;
  }
  for (auto _ : state) {
    exec(path.Cell(), record.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kCases[state.range(0)].Name);
}

void BM_LoadSettings(benchmark::State &state) {
  const test::TPathCell path(SettingsFile(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    TPanelConfig config = LoadSettings(path.Text());
    benchmark::DoNotOptimize(config);
  }
  state.SetLabel(kCases[state.range(0)].Name);
}

void BM_BuildShape(benchmark::State &state) {
  const TPanelConfig config =
      LoadSettings(test::TPathCell(SettingsFile(static_cast<int>(state.range(0)))).Text());
  auto grid = test::MakeCanaryGrid();
  for (auto _ : state) {
    BuildShape(grid.get(), config);
    benchmark::ClobberMemory();
  }
  state.SetLabel(kCases[state.range(0)].Name);
}

// The floor: what no run can avoid.
void BM_Floor(benchmark::State &state) {
  const std::string path = SettingsFile(static_cast<int>(state.range(0))).string();
  const TPanelConfig config =
      LoadSettings(test::TPathCell(SettingsFile(static_cast<int>(state.range(0)))).Text());
  // The finished points and group numbers, to be written as one block each.
  auto finished = test::MakeCanaryGrid();
  BuildShape(finished.get(), config);
  auto grid = test::MakeCanaryGrid();
  const std::int32_t angles = config.Count + (config.Twisted ? 1 : 0);
  for (auto _ : state) {
    char buffer[4096];
    struct stat before {};
    struct stat opened {};
    struct stat after {};
    const int checked = ::stat(path.c_str(), &before);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int isFile = ::fstat(fd, &opened);
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    const int unchanged = ::fstat(fd, &after);
    ::close(fd);
    benchmark::DoNotOptimize(checked);
    benchmark::DoNotOptimize(isFile);
    benchmark::DoNotOptimize(got);
    benchmark::DoNotOptimize(unchanged);
    benchmark::DoNotOptimize(buffer);
    for (std::int32_t j = 0; j < angles; ++j) {
      TAngle angle = QuadAngleCosSin(j, config.Count);
      benchmark::DoNotOptimize(angle);
    }
    std::memcpy(grid.get(), finished.get(), LUMIVEX_GRID_HEADER_END);
    std::memcpy(&grid->Points, &finished->Points, sizeof grid->Points);
    std::memcpy(&grid->Groups, &finished->Groups, sizeof grid->Groups);
    benchmark::ClobberMemory();
  }
  state.SetLabel(kCases[state.range(0)].Name);
}

BENCHMARK(BM_PluginExec)->Arg(0)->Arg(1);
BENCHMARK(BM_LoadSettings)->Arg(0)->Arg(1);
BENCHMARK(BM_BuildShape)->Arg(0)->Arg(1);
BENCHMARK(BM_Floor)->Arg(0)->Arg(1);

// Loading the library, and the first call after loading on a record fresh
// from the system (every page faulted in by the run itself): medians over
// rounds of load, call, unload. Prints one line per figure, in microseconds.
int FirstCall(int rounds) {
  using Clock = std::chrono::steady_clock;
  const test::TPathCell path(SettingsFile(0));
  std::vector<double> loads, firstCalls;
  for (int round = 0; round < rounds; ++round) {
    void *fresh = ::mmap(nullptr, LUMIVEX_GRID_MIN_SIZE, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const auto loading = Clock::now();
    const host::TLoadedPlugin plugin(LUMIVEX_PLUGIN_PATH);
    const auto loaded = Clock::now();
    if (!plugin.Loaded().Ok() || fresh == MAP_FAILED) {
      std::fprintf(stderr, "cannot load %s\n", LUMIVEX_PLUGIN_PATH);
      return 1;
    }
    plugin.Exec()(path.Cell(), fresh);
    const auto called = Clock::now();
    loads.push_back(std::chrono::duration<double, std::micro>(loaded - loading).count());
    firstCalls.push_back(std::chrono::duration<double, std::micro>(called - loaded).count());
    ::munmap(fresh, LUMIVEX_GRID_MIN_SIZE);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("load_us %.1f\nfirst_call_us %.1f\n", median(loads), median(firstCalls));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::string(argv[1]) == "--first-call") {
    return FirstCall(argc >= 3 ? std::atoi(argv[2]) : 31);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
