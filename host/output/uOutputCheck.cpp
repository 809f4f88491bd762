#include "uOutputCheck.h"

#include "uFileIdentity.h"
#include "uUtf8Text.h"

namespace lumivex::host {

std::optional<TOutputProblem> CheckOutputs(const TCommandFiles &files) {
  const std::vector<TNamedFile> &inputs = files.Inputs;
  const std::vector<TNamedFile> &outputs = files.Outputs;
  std::vector<TFileIdentity> outputIds;
  outputIds.reserve(outputs.size());
  for (const TNamedFile &output : outputs) {
    outputIds.push_back(IdentifyFile(output.Path));
  }
  // An output onto a file read: the settings or the plug-in itself.
  for (const TNamedFile &input : inputs) {
    const TFileIdentity inputId = IdentifyFile(input.Path);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (SameFile(inputId, outputIds[i])) {
        return TOutputProblem{TOutputProblem::TKind::Clash,
                              outputs[i].Role + " " + PathToUtf8(outputs[i].Path) + " is " +
                                  input.Role + " " + PathToUtf8(input.Path) + "; give " +
                                  outputs[i].Role + " a file of its own"};
      }
    }
  }
  // An output that cannot be told apart from the inputs cannot be written
  // safely; a missing folder is reported when the folders are opened.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputIds[i].Kind == TFileIdentity::TKind::Unresolved) {
      return TOutputProblem{TOutputProblem::TKind::Unknown,
                            "cannot tell which file " + outputs[i].Role + " " +
                                PathToUtf8(outputs[i].Path) +
                                " is, so it is not written; name it another way"};
    }
  }
  // An output that is there and is no regular file: a FIFO would block, a
  // device would take the bytes, a folder cannot be replaced.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputIds[i].Kind == TFileIdentity::TKind::Other) {
      return TOutputProblem{TOutputProblem::TKind::NotRegular,
                            "cannot write " + PathToUtf8(outputs[i].Path) + " (" + outputs[i].Role +
                                "): it is " + FileKindName(outputIds[i].Target) +
                                ", not a regular file"};
    }
    if (outputIds[i].Kind != TFileIdentity::TKind::Regular) {
      continue;
    }
    if (const std::optional<std::string> why = WhyNotReplaceable(outputIds[i].Target)) {
      return TOutputProblem{TOutputProblem::TKind::NotRegular,
                            "cannot write " + PathToUtf8(outputs[i].Path) + " (" + outputs[i].Role +
                                "): " + *why};
    }
  }
  // Two outputs onto one file: the second would overwrite the first.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (SameFile(outputIds[i], outputIds[j])) {
        return TOutputProblem{TOutputProblem::TKind::Clash,
                              outputs[i].Role + " and " + outputs[j].Role + " would both write " +
                                  PathToUtf8(outputs[j].Path) + "; give each its own file"};
      }
    }
  }
  return std::nullopt;
}

} // namespace lumivex::host
