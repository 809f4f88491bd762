// The file code of Windows: which file a path names, whether an existing
// file can be replaced, and the steps of writing outputs (see
// uOutputFile.h) through the wide file API. CMake compiles it for Windows
// only; the guard keeps tools that read every file elsewhere off it.
#if defined(_WIN32)
#include <windows.h>

#include <algorithm>

#include "uFileIdentity.h"
#include "uOutputFile.h"
#include "uSettingsFile.h"
#include "uSignalCleanup.h"
#include "uUtf8Text.h"
#include "uWindowsError.h"

namespace lumivex::host {

namespace {

using TName = std::filesystem::path::string_type;

// Names tried for a temporary before giving up.
constexpr int kNameTries = 64;

// The attributes a replaced file keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Which file or folder is at a path: what "the same file" means here.
struct TFileKey {
  std::uint64_t Device = 0; // the volume's serial number
  std::uint64_t Number = 0; // the file index
  bool Regular = false;     // a file on a disk, not a folder
};

// The key of the file or folder at path, through a handle that reads and
// writes nothing; nothing when it cannot be opened so.
std::optional<TFileKey> FileKey(const std::filesystem::path &path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  if (!ok) {
    return std::nullopt;
  }
  return TFileKey{info.dwVolumeSerialNumber,
                  (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, regular};
}

// A name as the file system compares it: Windows' file systems fold case.
TName Folded(const TName &name) {
  TName folded(name.size(), L'\0');
  const int size = static_cast<int>(name.size());
  if (size == 0 || LCMapStringEx(L"", LCMAP_UPPERCASE, name.data(), size, folded.data(), size,
                                 nullptr, nullptr, 0) != size) {
    return name;
  }
  return folded;
}

// A path whose folder cannot be found: known by its plain spelling only,
// folded as Windows compares names.
TFileIdentity Unresolved(const std::filesystem::path &path,
                         TFileIdentity::TKind kind = TFileIdentity::TKind::Unresolved) {
  return PlainFileIdentity(path, kind, Folded);
}

// The folder a file lies in, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path &file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Creates a new file at path, failing when one is there.
HANDLE CreateNew(const std::filesystem::path &path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Writes all of bytes to handle, then closes it; false with the error code
// in code when anything failed.
bool WriteAndClose(HANDLE handle, std::string_view bytes, DWORD &code) {
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    DWORD wrote = 0;
    ok = WriteFile(handle, bytes.data() + at, want, &wrote, nullptr) != 0 && wrote > 0;
    at += wrote;
  }
  ok = ok && FlushFileBuffers(handle) != 0;
  if (!ok) {
    code = GetLastError();
  }
  if (CloseHandle(handle) == 0 && ok) {
    code = GetLastError();
    ok = false;
  }
  return ok;
}

} // namespace

// ---- Which file a path names

std::filesystem::path FullPath(const std::filesystem::path &path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD size =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) {
      return path;
    }
    if (size < full.size()) {
      full.resize(size);
      return full;
    }
    full.resize(size); // too small: size is what it needs, with the end
  }
  return path;
}

bool SystemFoldsCase(const std::filesystem::path &) {
  return true;
}

bool NamesADeviceOnly(const std::filesystem::path &path) {
  return NamesADevice(path.c_str());
}

TFileIdentity IdentifyFile(const std::filesystem::path &path, TFoldsCase foldsCase) {
  const std::filesystem::path file = FullPath(path);
  TFileIdentity id;
  id.Target = path;
  if (NamesADevice(file.c_str())) {
    id.Kind = TFileIdentity::TKind::Other; // never opened: known by its name
    id.Name = Folded(file.lexically_normal().native());
    return id;
  }
  if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
    const std::optional<TFileKey> key = FileKey(file);
    if (!key) {
      return Unresolved(path);
    }
    id.Kind = key->Regular ? TFileIdentity::TKind::Regular : TFileIdentity::TKind::Other;
    id.Device = key->Device;
    id.Number = key->Number;
    return id;
  }
  const DWORD missing = GetLastError();
  if (missing == ERROR_PATH_NOT_FOUND) {
    return Unresolved(path, TFileIdentity::TKind::NoFolder);
  }
  const std::optional<TFileKey> folder =
      missing == ERROR_FILE_NOT_FOUND ? FileKey(file.parent_path()) : std::nullopt;
  if (!folder) {
    return Unresolved(path);
  }
  id.Kind = TFileIdentity::TKind::Missing;
  id.Device = folder->Device;
  id.Number = folder->Number;
  id.Name = file.filename().native();
  if (foldsCase(file.parent_path())) {
    id.Name = Folded(id.Name);
  }
  return id;
}

std::optional<std::string> WhyNotReplaceable(const std::filesystem::path &path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return "it is write-protected";
  }
  return std::nullopt;
}

// ---- Writing outputs

TOutputFiles::TOutputFiles() = default;

void TOutputFiles::Keep(const std::string &role, const std::filesystem::path &path) {
  if (const std::optional<TFileKey> key = FileKey(FullPath(path))) {
    kept_.push_back({role, key->Device, key->Number});
  }
}

TResult TOutputFiles::Add(const std::filesystem::path &path) {
  TPending pending;
  pending.Path = path;
  const std::optional<std::filesystem::path> target = FollowLinks(FullPath(path));
  if (!target) {
    return TResult::Fail(CannotWrite(path, "too many levels of symbolic links"));
  }
  pending.Target = *target;
  pending.Folder = FolderOf(*target);
  pending.Name = target->filename().native();
  const DWORD folder = GetFileAttributesW(pending.Folder.c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return TResult::Fail(CannotWrite(path, "its folder does not exist"));
  }
  const DWORD attributes = GetFileAttributesW(target->c_str());
  if (NamesADevice(target->c_str()) ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    return TResult::Fail(CannotWrite(path, "not a regular file"));
  }
  if (const std::optional<TFileKey> key = FileKey(*target)) {
    pending.Existed = true;
    pending.Device = key->Device;
    pending.Number = key->Number;
  }
  pending_.push_back(std::move(pending));
  return {};
}

TResult TOutputFiles::Write(std::size_t index, std::string_view bytes) {
  TPending &pending = pending_.at(index);
  HANDLE handle = INVALID_HANDLE_VALUE;
  {
    const THeldInterrupts held; // registered before an interrupt can end the run
    for (int i = 0; i < kNameTries && handle == INVALID_HANDLE_VALUE; ++i) {
      pending.Temporary = PathFromUtf8(FreshName(".tmp")).native();
      handle = CreateNew(InFolder(pending, pending.Temporary));
      if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
        break;
      }
    }
    if (handle != INVALID_HANDLE_VALUE) {
      RemoveOnSignal(TemporarySlot(index), InFolder(pending, pending.Temporary));
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    pending.Temporary.clear();
    return TResult::Fail(CannotWrite(pending.Path, WindowsErrorText(code)));
  }
  DWORD code = 0;
  if (!WriteAndClose(handle, bytes, code)) {
    Discard(pending);
    return TResult::Fail(CannotWrite(pending.Path, WindowsErrorText(code)));
  }
  return {};
}

void TOutputFiles::Discard(TPending &pending) const {
  if (!pending.Temporary.empty()) {
    DeleteFileW(InFolder(pending, pending.Temporary).c_str());
    pending.Temporary.clear();
  }
  ForgetOnSignal(TemporarySlot(static_cast<std::size_t>(&pending - pending_.data())));
}

TResult TOutputFiles::CheckUnchanged(std::size_t index) const {
  const TPending &pending = pending_[index];
  const std::optional<TFileKey> key = FileKey(pending.Target);
  if (!key) {
    return {}; // nothing there: a new file harms nothing
  }
  for (const TKept &kept : kept_) {
    if (kept.Device == key->Device && kept.Number == key->Number) {
      return TResult::Fail(CannotWrite(pending.Path, "it has become " + kept.Role + " meanwhile"));
    }
  }
  if (!pending.Existed || pending.Device != key->Device || pending.Number != key->Number) {
    return TResult::Fail(CannotWrite(pending.Path, "another file took its place meanwhile"));
  }
  return {};
}

TResult TOutputFiles::PutAside(TPending &pending) {
  // ReplaceFileW keeps the old file under this name as it replaces it.
  if (pending.Existed) {
    pending.Aside = PathFromUtf8(FreshName(".old")).native();
  }
  return {};
}

TResult TOutputFiles::Replace(TPending &pending) {
  // ReplaceFileW keeps the old file's security and attributes (these are
  // set on the new bytes beforehand too, as not every system's ReplaceFileW
  // carries them); a new file is moved into place.
  const std::filesystem::path temporary = InFolder(pending, pending.Temporary);
  if (pending.Existed) {
    const DWORD old = GetFileAttributesW(pending.Target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(temporary.c_str(), old & kKeptAttributes);
    }
  }
  const bool moved =
      pending.Existed
          ? ReplaceFileW(pending.Target.c_str(), temporary.c_str(),
                         InFolder(pending, pending.Aside).c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr) != 0
          : MoveFileExW(temporary.c_str(), pending.Target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) {
    const DWORD code = GetLastError();
    pending.Aside.clear(); // nothing was kept aside
    return TResult::Fail(CannotWrite(pending.Path, WindowsErrorText(code)));
  }
  return {};
}

bool TOutputFiles::PutBack(TPending &pending) {
  if (!pending.Existed) {
    return DeleteFileW(pending.Target.c_str()) != 0;
  }
  if (MoveFileExW(InFolder(pending, pending.Aside).c_str(), pending.Target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return false;
  }
  pending.Aside.clear(); // it is the file's own name again
  return true;
}

void TOutputFiles::DropAside(TPending &pending) {
  if (!pending.Aside.empty()) {
    DeleteFileW(InFolder(pending, pending.Aside).c_str());
    pending.Aside.clear();
  }
}

TOutputFiles::~TOutputFiles() {
  for (TPending &pending : pending_) {
    Discard(pending);
  }
}

TResult WritePrivateFile(const std::filesystem::path &path, std::string_view bytes) {
  const HANDLE handle = CreateNew(path);
  DWORD code = GetLastError();
  if (handle == INVALID_HANDLE_VALUE || !WriteAndClose(handle, bytes, code)) {
    if (handle != INVALID_HANDLE_VALUE) {
      DeleteFileW(path.c_str());
    }
    return TResult::Fail(CannotWrite(path, WindowsErrorText(code)));
  }
  return {};
}

} // namespace lumivex::host

#endif
