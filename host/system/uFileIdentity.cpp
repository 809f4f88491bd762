#include "uFileIdentity.h"

#include <system_error>

namespace lumivex::host {

std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path &path) {
  std::filesystem::path file = path;
  for (int hop = 0; hop <= kLinkHopsMax; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) {
      return file;
    }
    const std::filesystem::path link = std::filesystem::read_symlink(file, ec);
    if (ec) {
      return file;
    }
    file = link.is_absolute() ? link : file.parent_path() / link;
  }
  return std::nullopt;
}

TFileIdentity PlainFileIdentity(
    const std::filesystem::path &path, TFileIdentity::TKind kind,
    std::filesystem::path::string_type (*fold)(const std::filesystem::path::string_type &)) {
  TFileIdentity id;
  id.Kind = kind;
  id.Target = path;
  id.Name = FullPath(path).lexically_normal().native();
  if (fold != nullptr) {
    id.Name = fold(id.Name);
  }
  return id;
}

bool SameFile(const TFileIdentity &a, const TFileIdentity &b) {
  using TKind = TFileIdentity::TKind;
  const auto plain = [](TKind kind) {
    return kind == TKind::Unresolved || kind == TKind::NoFolder;
  };
  if (plain(a.Kind) || plain(b.Kind)) {
    return plain(a.Kind) && plain(b.Kind) && a.Name == b.Name;
  }
  if ((a.Kind == TKind::Missing) != (b.Kind == TKind::Missing)) {
    return false;
  }
  return a.Device == b.Device && a.Number == b.Number && a.Name == b.Name;
}

const char *FileKindName(const std::filesystem::path &path) {
  if (NamesADeviceOnly(FullPath(path))) {
    return "a device";
  }
  std::error_code ec;
  switch (std::filesystem::status(path, ec).type()) {
  case std::filesystem::file_type::directory:
    return "a directory";
  case std::filesystem::file_type::fifo:
    return "a FIFO";
  case std::filesystem::file_type::character:
    return "a character device";
  case std::filesystem::file_type::block:
    return "a block device";
  case std::filesystem::file_type::socket:
    return "a socket";
  default:
    return "a special file";
  }
}

} // namespace lumivex::host
