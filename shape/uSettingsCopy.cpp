#include "uSettingsCopy.h"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "lumivex/plugin.h"

#if defined(_WIN32)
#include <fstream>
#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace lumivex::shape {

namespace {

// A path in UTF-8, for messages.
std::string Utf8(const std::filesystem::path &path) {
  try {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
  } catch (const std::exception &) {
    return path.string();
  }
}

// Why the temporary folder base cannot hold the private copy, or empty: the
// copy's path must reach the plug-in whole (as UTF-16, within its path
// limit), and on POSIX systems no one else may rename the private folder
// away and put another in its place, nor any folder above it - in a folder
// others may write to, only the sticky bit stops them, and its owner (when
// not root or this user) can do so regardless.
std::string UnusableTemporaryFolder(const std::filesystem::path &base) {
  std::size_t units = 0;
  try {
    units = (base / "lumivex-XXXXXX" / "settings.ini").u16string().size();
  } catch (const std::exception &) {
    return "the temporary folder " + Utf8(base) + " has a name that is not UTF-8";
  }
  if (units > LUMIVEX_SETTINGS_PATH_MAX) {
    return "the temporary folder " + Utf8(base) + " gives the copy a path of " +
           std::to_string(units) + " UTF-16 units, more than the plug-in's " +
           std::to_string(LUMIVEX_SETTINGS_PATH_MAX);
  }
#if !defined(_WIN32)
  // The folder and every folder above it: one renamed away takes all below.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(base, ec);
  if (ec) {
    return "no temporary folder " + Utf8(base) + ": " + ec.message();
  }
  for (std::filesystem::path folder = real;; folder = folder.parent_path()) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
      return "cannot check the folder " + Utf8(folder) + ": " + std::strerror(errno);
    }
    const std::string which = folder == real ? "the temporary folder " + Utf8(base)
                                             : Utf8(folder) + ", above the temporary folder,";
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && (status.st_mode & S_ISVTX) == 0) {
      return "others may write to " + which + " and it has no sticky bit";
    }
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
      return which + " belongs to another user";
    }
    if (folder == folder.parent_path()) {
      break;
    }
  }
#endif
  return {};
}

// Writes bytes to a new file at path only this user can read.
TResult WritePrivateBytes(const std::filesystem::path &path, std::string_view bytes) {
  const std::string cannot = "cannot write " + Utf8(path) + ": ";
#if defined(_WIN32)
  if (std::filesystem::exists(path)) {
    return TResult::Fail(cannot + "it exists", TFailure::CannotRead);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return TResult::Fail(cannot + "the write failed", TFailure::CannotRead);
  }
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return TResult::Fail(cannot + std::strerror(errno), TFailure::CannotRead);
  }
  std::size_t done = 0;
  int code = 0;
  while (done < bytes.size() && code == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      code = n < 0 ? errno : EIO;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0 && code == 0) {
    code = errno;
  }
  if (code != 0) {
    ::unlink(path.c_str());
    return TResult::Fail(cannot + std::strerror(code), TFailure::CannotRead);
  }
#endif
  return {};
}

} // namespace

TResultOf<std::filesystem::path> MakePrivateFolder() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    return TResult::Fail("no temporary folder: " + ec.message(), TFailure::CannotRead);
  }
  if (std::string unusable = UnusableTemporaryFolder(base); !unusable.empty()) {
    return TResult::Fail(std::move(unusable), TFailure::CannotRead);
  }
#if defined(_WIN32)
  constexpr int kFolderNameTries = 64; // names tried before giving up
  std::random_device device;
  for (int i = 0; i < kFolderNameTries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "lumivex-%08x%08x", static_cast<unsigned>(device()),
                  static_cast<unsigned>(device()));
    const std::filesystem::path folder = base / name;
    if (std::filesystem::create_directory(folder, ec)) {
      return folder;
    }
    if (ec) {
      break;
    }
  }
  return TResult::Fail("cannot make a folder in " + Utf8(base) + ": " + ec.message(),
                       TFailure::CannotRead);
#else
  std::string pattern = (base / "lumivex-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return TResult::Fail("cannot make a folder in " + Utf8(base) + ": " + std::strerror(errno),
                         TFailure::CannotRead);
  }
  return std::filesystem::path(pattern);
#endif
}

TResult WriteSettingsCopy(const std::filesystem::path &copy, TSettingsRead read,
                          std::string_view bytes) {
  if (read != TSettingsRead::Bounded) {
    return WritePrivateBytes(copy, bytes);
  }
  std::string longer(bytes);
  longer.push_back(' ');
  return WritePrivateBytes(copy, longer);
}

TSettingsCopy::TSettingsCopy(TSettingsRead read, std::string_view bytes) {
  TResultOf<std::filesystem::path> folder = MakePrivateFolder();
  if (!folder) {
    copied_ = folder.Failure();
    return;
  }
  folder_ = folder.Value();
  copy_ = folder_ / "settings.ini";
  if (read == TSettingsRead::NoFile) {
    return;
  }
  copied_ = WriteSettingsCopy(copy_, read, bytes);
  if (!copied_) {
    Remove();
  }
}

void TSettingsCopy::Remove() {
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

} // namespace lumivex::shape
