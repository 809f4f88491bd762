// uOutputFile: the files lumivex-host writes, written whole or not at all
// said to be written.
#pragma once

#include <filesystem>
#include <string>

namespace lumivex::host {

// Writes bytes as the whole file at path; false, and why in error, when they
// did not all reach it.
bool WriteWholeFile(const std::filesystem::path &path, const std::string &bytes,
                    std::string &error);

} // namespace lumivex::host
