#include "uOutputPlan.h"

#include "uUtf8Text.h"

namespace lumivex::host {

using namespace lumivex::shape;

std::filesystem::path CompanionPath(const std::filesystem::path &file,
                                    const TOutputFormat &companion) {
  return std::filesystem::path(file).replace_extension(companion.Extension);
}

TOutputPlan::TOutputPlan(std::span<const TOutputRequest> requests) {
  for (const TOutputRequest &request : requests) {
    if (request.File.empty()) {
      continue;
    }
    TPlannedOutput output{{request.Format, std::string(request.Format->Option), request.File,
                           PathFromUtf8(request.File), outputs_.size()},
                          std::nullopt};
    if (const TOutputFormat *companion = FindOutputFormat(request.Format->Companion)) {
      const std::filesystem::path path = CompanionPath(output.File.Path, *companion);
      output.Companion =
          TPlannedFile{companion, output.File.Role + "'s material file", PathToUtf8(path), path, 0};
    }
    outputs_.push_back(std::move(output));
  }
  std::size_t slot = outputs_.size();
  for (TPlannedOutput &output : outputs_) {
    if (output.Companion) {
      output.Companion->Slot = slot++;
    }
  }
}

std::vector<const TPlannedFile *> TOutputPlan::Files() const {
  std::vector<const TPlannedFile *> files;
  for (const TPlannedOutput &output : outputs_) {
    files.push_back(&output.File);
  }
  for (const TPlannedOutput &output : outputs_) {
    if (output.Companion) {
      files.push_back(&*output.Companion);
    }
  }
  return files;
}

} // namespace lumivex::host
