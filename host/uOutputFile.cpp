#include "uOutputFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace lumivex::host {

bool WriteWholeFile(const std::filesystem::path &path, const std::string &bytes,
                    std::string &error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
  }
  if (!out) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

} // namespace lumivex::host
