#include "uOutputPlan.h"

#include <system_error>

#include "uFileIdentity.h"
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
      // Beside the file the output is written to: through a symbolic link,
      // that is the link's target, where the companion must be for the name
      // the output gives it to lead there.
      std::error_code ec;
      const bool link = std::filesystem::is_symlink(output.File.Path, ec);
      const std::filesystem::path written =
          link ? FollowLinks(output.File.Path).value_or(output.File.Path) : output.File.Path;
      const std::filesystem::path path = CompanionPath(written, *companion);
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
