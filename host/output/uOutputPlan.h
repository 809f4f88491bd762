// uOutputPlan: the files one run of lumivex-host writes, one record each:
// which format, the path as typed and the file it names, and the file
// written beside it (an OBJ's material file). The outputs are checked,
// held and written from these records alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uOutputFormats.h"

namespace lumivex::host {

// An output the command line may ask for: its format, and the file named
// ("" when not asked for).
struct TOutputRequest {
  const shape::TOutputFormat *Format;
  std::string File;
};

// One file the run writes.
struct TPlannedFile {
  const shape::TOutputFormat *Format;
  std::string Role;           // "--obj", "--obj's material file": how messages name it
  std::string Text;           // the path as typed (a companion's: made from it, in UTF-8)
  std::filesystem::path Path; // the file it names
  std::size_t Slot = 0;       // its place in Files(), and in the files held for writing
};

// One output asked for: the file named, and the one written beside it.
struct TPlannedOutput {
  TPlannedFile File;
  std::optional<TPlannedFile> Companion;
};

class TOutputPlan {
public:
  // The outputs of requests whose file is named, in their order.
  explicit TOutputPlan(std::span<const TOutputRequest> requests);

  const std::vector<TPlannedOutput> &Outputs() const { return outputs_; }

  // Every file, in slot order: the files named first, then those beside
  // them (so that a clash is told of the file named when both clash).
  std::vector<const TPlannedFile *> Files() const;

private:
  std::vector<TPlannedOutput> outputs_;
};

// The file written beside file in companion's format: the same name with
// companion's extension (shape.obj's materials in shape.mtl).
std::filesystem::path CompanionPath(const std::filesystem::path &file,
                                    const shape::TOutputFormat &companion);

} // namespace lumivex::host
