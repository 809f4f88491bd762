#include "uPluginProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "uUtf8Text.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#endif

namespace lumivex::host {

#if defined(_WIN32)

TPluginProcess::TPluginProcess(const std::filesystem::path &path, std::chrono::milliseconds limit)
    : path_(path), limit_(limit) {
  loaded_ = Load();
}

TPluginProcess::~TPluginProcess() = default;

TResult TPluginProcess::Load() {
  plugin_ = std::make_unique<TLoadedPlugin>(path_);
  missing_ = plugin_->Missing();
  if (!plugin_->Loaded()) {
    return plugin_->Loaded();
  }
  const std::uint16_t *given = plugin_->Name()();
  nameGiven_ = given != nullptr;
  for (std::size_t i = 0; given != nullptr && i < kNameUnitsKept && given[i] != 0; ++i) {
    name_[i] = given[i];
  }
  return {};
}

const TLibraryFile &TPluginProcess::File() const {
  return plugin_->File();
}

TResult TPluginProcess::Exec(const std::uint16_t *settings, void *record) {
  if (!loaded_) {
    return loaded_;
  }
  plugin_->Exec()(&settings, record);
  return {};
}

TResult TPluginProcess::Unload() {
  return loaded_;
}

#else

namespace {

// The memory the host and the child share, at the start of a mapping of its
// own (page-aligned, as any record the host allocates is aligned enough).
struct TShared {
  std::uint8_t Record[LUMIVEX_GRID_MIN_SIZE];
  std::uint16_t Name[kNameUnitsKept + 1];
};

// What the child says, one byte, then what goes with it.
enum TAnswer : char {
  kRefused = 'F',  // the loader refused the file: a length (4 bytes), its words
  kNoExport = 'X', // an export is missing: 0 PluginNameKV7, 1 PluginExecKV7
  kLoaded = 'L',   // loaded, both exports found
  kNamed = 'N',    // PluginNameKV7 answered: 1 and the name in Shared, or 0 for none
  kRan = 'E',      // PluginExecKV7 returned; the record is in Shared
  kUnloaded = 'C', // dlclose returned
  kRun = 'R',      // the host's request to run: a flag, a count, the path's units
  kUnload = 'Q',   // the host's request to unload
};

constexpr std::size_t kRecordSize = LUMIVEX_GRID_MIN_SIZE;

std::size_t PageSize() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// The longest refusal taken back from the loader.
constexpr std::uint32_t kRefusalMax = 4096;

bool SendAll(int channel, const void *data, std::size_t size) {
  const auto *bytes = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t sent = ::send(channel, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The child's side: reads all of size, waiting as long as it takes; false
// when the host has gone or closed its end.
bool ReceiveAll(int channel, void *data, std::size_t size) {
  auto *bytes = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t got = ::recv(channel, bytes, size, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The child leaves without the host's exit handlers, and with only the
// plug-in's own output (the host's buffers were empty when it started).
[[noreturn]] void Leave() {
  std::fflush(nullptr);
  ::_exit(0);
}

void Say(int channel, char answer) {
  if (!SendAll(channel, &answer, 1)) {
    Leave();
  }
}

// The child: loads the open library file, reports, then runs the plug-in
// each time the host asks, until the host closes its end.
[[noreturn]] void ChildMain(int channel, TShared *shared, int library) {
  const std::string self = "/proc/self/fd/" + std::to_string(library);
  void *handle = ::dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader's words, without the name it was given (the open file's).
    const char *text = ::dlerror();
    std::string why = text != nullptr && *text != '\0' ? text : "not a loadable library";
    if (why.rfind(self + ": ", 0) == 0) {
      why.erase(0, self.size() + 2);
    }
    why.resize(std::min<std::size_t>(why.size(), kRefusalMax));
    const auto size = static_cast<std::uint32_t>(why.size());
    Say(channel, kRefused);
    SendAll(channel, &size, sizeof size);
    SendAll(channel, why.data(), why.size());
    Leave();
  }
  const auto name = reinterpret_cast<PluginNameKV7Fn>(::dlsym(handle, "PluginNameKV7"));
  const auto exec = reinterpret_cast<PluginExecKV7Fn>(::dlsym(handle, "PluginExecKV7"));
  if (name == nullptr || exec == nullptr) {
    Say(channel, kNoExport);
    Say(channel, name == nullptr ? 0 : 1);
    Leave();
  }
  Say(channel, kLoaded);
  // As far as DisplayName reads: the first kNameUnitsKept units, up to the end.
  const std::uint16_t *given = name();
  for (std::size_t i = 0; given != nullptr && i < kNameUnitsKept && given[i] != 0; ++i) {
    shared->Name[i] = given[i];
  }
  std::fflush(nullptr);
  Say(channel, kNamed);
  Say(channel, given != nullptr ? 1 : 0);
  for (;;) {
    char request = 0;
    char hasPath = 0;
    std::uint64_t units = 0;
    if (!ReceiveAll(channel, &request, 1)) {
      Leave();
    }
    if (request == kUnload) {
      ::dlclose(handle);
      std::fflush(nullptr);
      Say(channel, kUnloaded);
      Leave();
    }
    if (request != kRun || !ReceiveAll(channel, &hasPath, 1) ||
        !ReceiveAll(channel, &units, sizeof units)) {
      Leave();
    }
    std::vector<std::uint16_t> path(units + 1, 0);
    if (!ReceiveAll(channel, path.data(), units * sizeof(std::uint16_t))) {
      Leave();
    }
    const std::uint16_t *cell = hasPath != 0 ? path.data() : nullptr;
    exec(&cell, shared->Record);
    std::fflush(nullptr);
    Say(channel, kRan);
  }
}

// "SIGSEGV: segmentation fault".
std::string SignalText(int signal) {
  const char *abbreviation = ::sigabbrev_np(signal);
  const char *description = ::sigdescr_np(signal);
  if (abbreviation == nullptr) {
    return "signal " + std::to_string(signal);
  }
  std::string text = std::string("SIG") + abbreviation;
  if (description != nullptr && *description != '\0') {
    std::string words = description;
    if (words[0] >= 'A' && words[0] <= 'Z' &&
        (words.size() < 2 || words[1] < 'A' || words[1] > 'Z')) {
      words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    text += ": " + words;
  }
  return text;
}

// "20 s", or "300 ms" for a limit that is no whole number of seconds.
std::string LimitText(std::chrono::milliseconds limit) {
  return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                   : std::to_string(limit.count()) + " ms";
}

} // namespace

TPluginProcess::TPluginProcess(const std::filesystem::path &path, std::chrono::milliseconds limit)
    : path_(path), limit_(limit) {
  loaded_ = Load();
}

const TLibraryFile &TPluginProcess::File() const {
  return *file_;
}

TResult TPluginProcess::Load() {
  const std::string prefix = "cannot load plug-in " + PathToUtf8(path_) + ": ";
  TResultOf<TLibraryFile> opened = TLibraryFile::Open(path_);
  if (!opened) {
    missing_ = opened.Error() == "no such file";
    return TResult::Fail(prefix + opened.Error());
  }
  file_.emplace(std::move(opened.Value()));
  // Words for what can be told from the file itself: a file shorter than its
  // headers declare, or with its tables outside the bytes the loader maps.
  if (const TResult checked = CheckLibraryFile(*file_); !checked) {
    return TResult::Fail(prefix + checked.Error());
  }
  if (TResult started = Start(); !started) {
    return TResult::Fail(prefix + started.Error());
  }
  char answer = 0;
  if (TResult answered = Answer("while loading", &answer, 1); !answered) {
    return answered;
  }
  if (answer == kRefused) {
    std::uint32_t size = 0;
    if (TResult answered = Answer("while loading", &size, sizeof size); !answered) {
      return answered;
    }
    std::string why(std::min(size, kRefusalMax), '\0');
    if (TResult answered = Answer("while loading", why.data(), why.size()); !answered) {
      return answered;
    }
    return TResult::Fail(prefix + why);
  }
  if (answer == kNoExport) {
    char which = 0;
    if (TResult answered = Answer("while loading", &which, 1); !answered) {
      return answered;
    }
    return TResult::Fail(PathToUtf8(path_) + " is not a Lumivex plug-in: it does not export " +
                         (which == 0 ? "PluginNameKV7" : "PluginExecKV7"));
  }
  if (answer != kLoaded) {
    return Ended("while loading", true);
  }
  char given = 0;
  if (TResult answered = Answer("in PluginNameKV7", &answer, 1); !answered) {
    return answered;
  }
  if (TResult answered = Answer("in PluginNameKV7", &given, 1); !answered) {
    return answered;
  }
  if (answer != kNamed) {
    return Ended("in PluginNameKV7", true);
  }
  nameGiven_ = given != 0;
  std::memcpy(name_.data(), static_cast<const TShared *>(shared_)->Name, sizeof(TShared::Name));
  name_[kNameUnitsKept] = 0;
  return {};
}

TResult TPluginProcess::Start() {
  // A file in memory, so that which of its pages hold data can be asked
  // (a page never touched is a hole, and reads as zeros). Where none can be
  // made that large (a limit on the size of files written), plain shared
  // memory, copied whole.
  memory_ = ::memfd_create("lumivex-record", MFD_CLOEXEC);
  if (memory_ >= 0 && ::ftruncate(memory_, sizeof(TShared)) != 0) {
    ::close(memory_);
    memory_ = -1;
  }
  fresh_ = memory_ >= 0;
  shared_ = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE,
                   MAP_SHARED | (memory_ >= 0 ? 0 : MAP_ANONYMOUS), memory_, 0);
  if (shared_ == MAP_FAILED) {
    shared_ = nullptr;
    return TResult::Fail(std::string("cannot share memory with its process: ") +
                         std::strerror(errno));
  }
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return TResult::Fail(std::string("cannot talk to its process: ") + std::strerror(errno));
  }
  // Nothing of the host's waits in a buffer the child could write again.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // No signal reaches either process until the child has dropped the host's
  // handlers: an interrupt meanwhile is taken by the host once it is back.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t host = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pair[0]);
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) == 0 &&
          ((action.sa_flags & SA_SIGINFO) != 0 ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN))) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(signal, &plain, nullptr);
      }
    }
    // Gone with the host, however it ends (even by SIGKILL); a crash is told
    // in words and leaves no core file in the host's folder.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::prctl(PR_SET_DUMPABLE, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (::getppid() != host) {
      ::_exit(0);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ChildMain(pair[1], static_cast<TShared *>(shared_), file_->Descriptor());
  }
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(pair[1]);
  if (child < 0) {
    ::close(pair[0]);
    return TResult::Fail(std::string("cannot start a process for it: ") + std::strerror(error));
  }
  child_ = child;
  channel_ = pair[0];
  return {};
}

TResult TPluginProcess::Answer(const char *step, void *to, std::size_t size) {
  if (child_ < 0) {
    return TResult::Fail("the plug-in " + PathToUtf8(path_) + " is no longer running");
  }
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  auto *bytes = static_cast<char *>(to);
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) {
      return Ended(step, true);
    }
    pollfd wait{channel_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      continue; // the deadline is checked above
    }
    const ssize_t got = ready < 0 ? -1 : ::recv(channel_, bytes, size, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got <= 0) {
      return Ended(step, false);
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

TResult TPluginProcess::Ended(const char *step, bool silent) {
  int status = 0;
  bool reaped = false;
  if (!silent) {
    // It closed its end: it is ending, or has ended.
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    while (!reaped && std::chrono::steady_clock::now() < deadline) {
      const pid_t done = ::waitpid(child_, &status, WNOHANG);
      reaped = done == child_ || (done < 0 && errno != EINTR);
      if (!reaped) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  }
  const bool stopped = !reaped;
  if (stopped) {
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
  ::close(channel_);
  channel_ = -1;
  const std::string plugin = "the plug-in " + PathToUtf8(path_) + " ";
  if (stopped) {
    return TResult::Fail(plugin + "did not answer within " + LimitText(limit_) + " " + step +
                         "; it was stopped");
  }
  if (WIFSIGNALED(status)) {
    return TResult::Fail(plugin + "crashed (" + SignalText(WTERMSIG(status)) + ") " + step);
  }
  return TResult::Fail(plugin + "ended its process (exit status " +
                       std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status) + ") " +
                       step);
}

TResult TPluginProcess::Exec(const std::uint16_t *settings, void *record) {
  if (!loaded_) {
    return loaded_;
  }
  if (child_ < 0) {
    return TResult::Fail("the plug-in " + PathToUtf8(path_) + " is no longer running");
  }
  auto *shared = static_cast<TShared *>(shared_);
  HandOver(shared->Record, static_cast<const std::uint8_t *>(record));
  std::uint64_t units = 0;
  while (settings != nullptr && settings[units] != 0) {
    ++units;
  }
  std::string request;
  request += static_cast<char>(kRun);
  request += settings != nullptr ? '\1' : '\0';
  request.append(reinterpret_cast<const char *>(&units), sizeof units);
  if (settings != nullptr) {
    request.append(reinterpret_cast<const char *>(settings), units * sizeof(std::uint16_t));
  }
  if (!SendAll(channel_, request.data(), request.size())) {
    return Ended("in PluginExecKV7", false);
  }
  char answer = 0;
  if (TResult answered = Answer("in PluginExecKV7", &answer, 1); !answered) {
    return answered;
  }
  if (answer != kRan) {
    return Ended("in PluginExecKV7", true);
  }
  TakeBack(static_cast<std::uint8_t *>(record), shared->Record);
  return {};
}

// The record is 3.3 MB and a run writes a few dozen KB of it: copying it
// whole over and back would cost more than the run. While the shared file
// is all holes (fresh_), only the record's blocks that are not all zeros are
// copied over: the others read as zeros there already.
void TPluginProcess::HandOver(std::uint8_t *to, const std::uint8_t *from) {
  if (!fresh_) {
    std::memcpy(to, from, kRecordSize);
    return;
  }
  const std::size_t block = PageSize();
  for (std::size_t at = 0; at < kRecordSize; at += block) {
    const std::size_t size = std::min(block, kRecordSize - at);
    if (from[at] != 0 || std::memcmp(from + at, from + at + 1, size - 1) != 0) {
      std::memcpy(to + at, from + at, size);
    }
  }
}

// Back: every page of the shared file that holds data (written over, or
// touched by the plug-in); a hole is zeros on both sides. Then the file is
// made all holes again for the next run.
void TPluginProcess::TakeBack(std::uint8_t *to, const std::uint8_t *from) {
  const auto size = static_cast<off_t>(kRecordSize);
  bool whole = !fresh_;
  for (off_t at = 0; !whole && at < size;) {
    const off_t data = ::lseek(memory_, at, SEEK_DATA);
    if (data < 0) {
      whole = errno != ENXIO; // ENXIO: no data past at
      break;
    }
    if (data >= size) {
      break;
    }
    const off_t hole = std::min(::lseek(memory_, data, SEEK_HOLE), size);
    if (hole <= data) {
      whole = true;
      break;
    }
    std::memcpy(to + data, from + data, static_cast<std::size_t>(hole - data));
    at = hole;
  }
  if (whole) {
    std::memcpy(to, from, kRecordSize);
  }
  fresh_ = memory_ >= 0 &&
           ::fallocate(memory_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, size) == 0;
}

TResult TPluginProcess::Unload() {
  if (!loaded_) {
    return loaded_;
  }
  if (child_ < 0) {
    return TResult::Fail("the plug-in " + PathToUtf8(path_) + " is no longer running");
  }
  const char request = kUnload;
  if (!SendAll(channel_, &request, 1)) {
    return Ended("while unloading", false);
  }
  char answer = 0;
  if (TResult answered = Answer("while unloading", &answer, 1); !answered) {
    return answered;
  }
  if (answer != kUnloaded) {
    return Ended("while unloading", true);
  }
  return {};
}

TPluginProcess::~TPluginProcess() {
  if (channel_ >= 0) {
    ::close(channel_);
  }
  if (child_ > 0) {
    // Whatever it is doing: what it gave is taken, and what the plug-in
    // printed was flushed before each answer.
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (shared_ != nullptr) {
    ::munmap(shared_, sizeof(TShared));
  }
  if (memory_ >= 0) {
    ::close(memory_);
  }
}

#endif

} // namespace lumivex::host
