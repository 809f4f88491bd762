#include "uOutputFile.h"

#include <cstdio>
#include <exception>
#include <random>

#include "uSignalCleanup.h"
#include "uUtf8Text.h"

namespace lumivex::host {

std::string TOutputFiles::FreshName(const char *ending) {
  static std::uint64_t counter = 0;
  ++counter;
  std::uint64_t random = 0;
  try {
    std::random_device device;
    random = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ (counter << 48);
  } catch (const std::exception &) {
    random = counter; // a name taken is tried again
  }
  char name[40];
  std::snprintf(name, sizeof name, ".lumivex-%012llx%s",
                static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull), ending);
  return name;
}

std::string CannotWrite(const std::filesystem::path &path, const std::string &why) {
  return "cannot write " + PathToUtf8(path) + ": " + why;
}

std::filesystem::path TOutputFiles::InFolder(const TPending &pending,
                                             const std::filesystem::path::string_type &name) const {
  return pending.Folder / std::filesystem::path(name);
}

// Every output is checked before any is renamed, and each again just before
// its own rename. From the first rename to the last no interrupt ends the
// run: one that comes meanwhile ends it once every output is new.
TResult TOutputFiles::Commit() {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (TResult unchanged = CheckUnchanged(i); !unchanged) {
      return unchanged;
    }
  }
  const THeldInterrupts held;
  std::size_t aside = 0;
  TResult step; // done so far
#if !defined(_WIN32)
  // What a later run needs to undo this one, should it be killed from here on.
  for (std::size_t i = 0; i < pending_.size() && step; ++i) {
    step = WriteJournal(pending_[i]);
  }
#endif
  while (aside < pending_.size() && step) {
    step = PutAside(pending_[aside]);
    aside += step ? 1 : 0;
  }
  std::size_t renamed = 0;
  while (step && renamed < pending_.size()) {
    step = CheckUnchanged(renamed);
    if (step) {
      step = Replace(pending_[renamed]);
    }
    if (step) {
      ForgetOnSignal(TemporarySlot(renamed));
      pending_[renamed].Temporary.clear();
      ++renamed;
    }
  }
  if (step) {
#if !defined(_WIN32)
    for (TPending &pending : pending_) {
      DropJournal(pending); // from here the run is done: what is aside is only old bytes
    }
#endif
    for (TPending &pending : pending_) {
      DropAside(pending);
    }
    return {};
  }
  // Refused: every rename made is undone, newest first; an old file that
  // cannot be put back stays aside, and the message says where.
  std::vector<std::string> putBack; // newest first
  std::string keptAside;
  for (std::size_t i = renamed; i-- > 0;) {
    TPending &pending = pending_[i];
    if (PutBack(pending)) {
      putBack.push_back(PathToUtf8(pending.Path));
    } else {
      keptAside += "; " + PathToUtf8(pending.Path) + " could not be put back" +
                   (pending.Existed
                        ? ": its old bytes are in " + PathToUtf8(InFolder(pending, pending.Aside))
                        : std::string(": it holds the new bytes"));
      pending.Aside.clear();   // kept
      pending.Journal = false; // kept too: a later run in the folder finishes the undo
    }
  }
  for (std::size_t i = 0; i < aside; ++i) {
    DropAside(pending_[i]);
  }
#if !defined(_WIN32)
  for (TPending &pending : pending_) {
    DropJournal(pending);
  }
#endif
  std::string message = step.Error();
  if (keptAside.empty()) {
    message += "; no output was written";
    for (std::size_t i = putBack.size(); i-- > 0;) {
      message += (i + 1 == putBack.size() ? " (" : ", ") + putBack[i];
    }
    if (!putBack.empty()) {
      message += putBack.size() == 1 ? " put back as it was)" : " put back as they were)";
    }
  } else {
    message += keptAside;
  }
  return TResult::Fail(message);
}

} // namespace lumivex::host
