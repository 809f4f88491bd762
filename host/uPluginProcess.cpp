#include "uPluginProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "uStandardOutput.h"
#include "uUtf8Text.h"

#if defined(_WIN32)
#include <cwchar>

#include <windows.h>

#include "uWindowsError.h"
#else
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

namespace {

// The longest path handed to the child, in UTF-16 units, and its end.
constexpr std::size_t kPathUnitsMax = 32767;

// The memory the host and the child share: the record, the name the
// plug-in gave, and the path of the file the host checked.
struct TShared {
  std::uint8_t Record[LUMIVEX_GRID_MIN_SIZE];
  std::uint16_t Name[kNameUnitsKept + 1];
  wchar_t Path[kPathUnitsMax + 1];
};

// What the child says, one byte, then what goes with it (as on Linux).
enum TAnswer : char {
  kRefused = 'F',  // the loader refused the file: a length (4 bytes), its words
  kNoExport = 'X', // an export is missing: 0 PluginNameKV7, 1 PluginExecKV7
  kLoaded = 'L',   // loaded, both exports found
  kNamed = 'N',    // PluginNameKV7 answered: 1 and the name in Shared, or 0 for none
  kRan = 'E',      // PluginExecKV7 returned; the record is in Shared
  kUnloaded = 'C', // FreeLibrary returned
  kRun = 'R',      // the host's request to run: a flag, a count, the path's units
  kUnload = 'Q',   // the host's request to unload
};

constexpr wchar_t kChildOption[] = L"--plugin-process";

// The longest refusal taken back from the loader.
constexpr std::uint32_t kRefusalMax = 4096;

bool WriteAll(HANDLE pipe, const void *data, std::size_t size) {
  const auto *bytes = static_cast<const char *>(data);
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    if (!WriteFile(pipe, bytes, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

// The child's side: reads all of size, waiting as long as it takes; false
// when the host has gone or closed its end.
bool ReadAll(HANDLE pipe, void *data, std::size_t size) {
  auto *bytes = static_cast<char *>(data);
  while (size > 0) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    if (!ReadFile(pipe, bytes, chunk, &got, nullptr) || got == 0) {
      return false;
    }
    bytes += got;
    size -= got;
  }
  return true;
}

// The child leaves without the host's exit handlers; what the plug-in
// printed is flushed first.
[[noreturn]] void Leave() {
  std::fflush(nullptr);
  ExitProcess(0);
}

void Say(HANDLE pipe, char answer) {
  if (!WriteAll(pipe, &answer, 1)) {
    Leave();
  }
}

// A handle handed over on the command line, in decimal.
std::optional<HANDLE> HandleArgument(const wchar_t *text) {
  std::uint64_t value = 0;
  if (*text == 0) {
    return std::nullopt;
  }
  for (; *text != 0; ++text) {
    if (*text < L'0' || *text > L'9' || value > (UINT64_MAX - 9) / 10) {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(*text - L'0');
  }
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// The words for an exception that ended a process: "access violation,
// 0xC0000005"; "exception 0xC0000123" for one without a name here.
std::string ExceptionText(DWORD code) {
  struct TKnown {
    DWORD Code;
    const char *Words;
  };
  static constexpr TKnown known[] = {
      {0xC0000005, "access violation"},
      {0xC0000006, "in-page error"},
      {0xC000001D, "illegal instruction"},
      {0xC0000025, "noncontinuable exception"},
      {0xC000008C, "array bounds exceeded"},
      {0xC000008E, "floating-point division by zero"},
      {0xC0000094, "integer division by zero"},
      {0xC0000095, "integer overflow"},
      {0xC0000096, "privileged instruction"},
      {0xC00000FD, "stack overflow"},
      {0xC0000135, "a library it needs was not found"},
      {0xC0000142, "a library failed to start"},
      {0xC0000374, "heap corruption"},
      {0xC0000409, "stack buffer overrun"},
      {0x80000003, "breakpoint"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  for (const TKnown &k : known) {
    if (k.Code == code) {
      return std::string(k.Words) + ", " + hex;
    }
  }
  return std::string("exception ") + hex;
}

// Whether an exit status is an exception's: an error or a breakpoint.
bool IsException(DWORD code) {
  return (code & 0xC0000000u) == 0xC0000000u || code == 0x80000003u;
}

// "20 s", or "300 ms" for a limit that is no whole number of seconds.
std::string LimitText(std::chrono::milliseconds limit) {
  return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                   : std::to_string(limit.count()) + " ms";
}

void CloseIf(void *&handle) {
  if (handle != nullptr) {
    CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
  }
}

} // namespace

bool IsPluginProcess(int argc, const wchar_t *const *argv) {
  return argc == 5 && std::wcscmp(argv[1], kChildOption) == 0;
}

int RunPluginProcess(int argc, const wchar_t *const *argv) {
  // A fault is the host's to tell: no dialog, no debugger, no wait.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  const std::optional<HANDLE> mapping = argc == 5 ? HandleArgument(argv[2]) : std::nullopt;
  const std::optional<HANDLE> requests = argc == 5 ? HandleArgument(argv[3]) : std::nullopt;
  const std::optional<HANDLE> answers = argc == 5 ? HandleArgument(argv[4]) : std::nullopt;
  if (!mapping || !requests || !answers) {
    return 2;
  }
  auto *shared = static_cast<TShared *>(
      MapViewOfFile(*mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(TShared)));
  if (shared == nullptr) {
    return 2;
  }
  shared->Path[kPathUnitsMax] = 0;
  HMODULE module = LoadLibraryW(shared->Path);
  if (module == nullptr) {
    std::string why = WindowsErrorText(GetLastError());
    why.resize(std::min<std::size_t>(why.size(), kRefusalMax));
    const auto size = static_cast<std::uint32_t>(why.size());
    Say(*answers, kRefused);
    WriteAll(*answers, &size, sizeof size);
    WriteAll(*answers, why.data(), why.size());
    Leave();
  }
  const auto name = reinterpret_cast<PluginNameKV7Fn>(
      reinterpret_cast<void *>(GetProcAddress(module, "PluginNameKV7")));
  const auto exec = reinterpret_cast<PluginExecKV7Fn>(
      reinterpret_cast<void *>(GetProcAddress(module, "PluginExecKV7")));
  if (name == nullptr || exec == nullptr) {
    Say(*answers, kNoExport);
    Say(*answers, name == nullptr ? 0 : 1);
    Leave();
  }
  Say(*answers, kLoaded);
  // As far as DisplayName reads: the first kNameUnitsKept units, up to the end.
  const std::uint16_t *given = name();
  for (std::size_t i = 0; given != nullptr && i < kNameUnitsKept && given[i] != 0; ++i) {
    shared->Name[i] = given[i];
  }
  std::fflush(nullptr);
  Say(*answers, kNamed);
  Say(*answers, given != nullptr ? 1 : 0);
  for (;;) {
    char request = 0;
    char hasPath = 0;
    std::uint64_t units = 0;
    if (!ReadAll(*requests, &request, 1)) {
      Leave();
    }
    if (request == kUnload) {
      FreeLibrary(module);
      std::fflush(nullptr);
      Say(*answers, kUnloaded);
      Leave();
    }
    if (request != kRun || !ReadAll(*requests, &hasPath, 1) ||
        !ReadAll(*requests, &units, sizeof units) || units > kPathUnitsMax) {
      Leave();
    }
    std::vector<std::uint16_t> path(units + 1, 0);
    if (!ReadAll(*requests, path.data(), units * sizeof(std::uint16_t))) {
      Leave();
    }
    const std::uint16_t *cell = hasPath != 0 ? path.data() : nullptr;
    exec(&cell, shared->Record);
    std::fflush(nullptr);
    Say(*answers, kRan);
  }
}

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
  // Held open with read sharing only while the child lives: the path names
  // the file checked.
  file_.emplace(std::move(opened.Value()));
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
  const std::wstring path = path_.wstring();
  if (path.size() > kPathUnitsMax) {
    return TResult::Fail("its path is too long");
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0,
                                static_cast<DWORD>(sizeof(TShared)), nullptr);
  if (mapping_ == nullptr) {
    return TResult::Fail("cannot share memory with its process: " +
                         WindowsErrorText(GetLastError()));
  }
  shared_ = MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(TShared));
  if (shared_ == nullptr) {
    return TResult::Fail("cannot share memory with its process: " +
                         WindowsErrorText(GetLastError()));
  }
  std::memcpy(static_cast<TShared *>(shared_)->Path, path.c_str(),
              (path.size() + 1) * sizeof(wchar_t));
  // Two pipes; only the child's ends are inherited.
  HANDLE requestRead = nullptr;
  HANDLE requestWrite = nullptr;
  HANDLE answerRead = nullptr;
  HANDLE answerWrite = nullptr;
  if (!CreatePipe(&requestRead, &requestWrite, &inherited, 0)) {
    return TResult::Fail("cannot talk to its process: " + WindowsErrorText(GetLastError()));
  }
  requests_ = requestWrite;
  if (!CreatePipe(&answerRead, &answerWrite, &inherited, 0)) {
    CloseHandle(requestRead);
    return TResult::Fail("cannot talk to its process: " + WindowsErrorText(GetLastError()));
  }
  answers_ = answerRead;
  SetHandleInformation(requestWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(answerRead, HANDLE_FLAG_INHERIT, 0);

  // Ends with the host, however the host ends: the job's last handle is the
  // host's, and the system closes it then.
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_ != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseIf(job_);
    }
  }

  wchar_t self[MAX_PATH * 4];
  const DWORD selfSize = GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
  std::wstring line = L"\"" + std::wstring(self, selfSize) + L"\" " + kChildOption;
  for (HANDLE handle : {static_cast<HANDLE>(mapping_), requestRead, answerWrite}) {
    line += L" " + std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL created = selfSize > 0 && selfSize < sizeof self / sizeof self[0] &&
                       CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                      nullptr, nullptr, &startup, &process);
  const DWORD error = GetLastError();
  CloseHandle(requestRead);
  CloseHandle(answerWrite);
  if (!created) {
    return TResult::Fail("cannot start a process for it: " + WindowsErrorText(error));
  }
  if (job_ != nullptr && !AssignProcessToJobObject(job_, process.hProcess)) {
    CloseIf(job_);
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  child_ = process.hProcess;
  return {};
}

TResult TPluginProcess::Answer(const char *step, void *to, std::size_t size) {
  if (child_ == nullptr) {
    return TResult::Fail("the plug-in " + PathToUtf8(path_) + " is no longer running");
  }
  // An unnamed pipe cannot be waited on with a time limit: what is there is
  // asked, and the child's end waited on a millisecond at a time.
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  auto *bytes = static_cast<char *>(to);
  while (size > 0) {
    DWORD ready = 0;
    if (!PeekNamedPipe(answers_, nullptr, 0, nullptr, &ready, nullptr)) {
      return Ended(step, false); // the child's end is closed: it has ended
    }
    if (ready == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        return Ended(step, true);
      }
      WaitForSingleObject(child_, 1);
      continue;
    }
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, ready));
    if (!ReadFile(answers_, bytes, chunk, &got, nullptr) || got == 0) {
      return Ended(step, false);
    }
    bytes += got;
    size -= got;
  }
  return {};
}

TResult TPluginProcess::Ended(const char *step, bool silent) {
  bool stopped = silent;
  if (!silent && WaitForSingleObject(child_, static_cast<DWORD>(limit_.count())) != WAIT_OBJECT_0) {
    stopped = true;
  }
  if (stopped) {
    TerminateProcess(child_, 1);
    WaitForSingleObject(child_, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(child_, &code);
  CloseIf(child_);
  CloseIf(requests_);
  CloseIf(answers_);
  const std::string plugin = "the plug-in " + PathToUtf8(path_) + " ";
  if (stopped) {
    return TResult::Fail(plugin + "did not answer within " + LimitText(limit_) + " " + step +
                         "; it was stopped");
  }
  if (IsException(code)) {
    return TResult::Fail(plugin + "crashed (" + ExceptionText(code) + ") " + step);
  }
  return TResult::Fail(plugin + "ended its process (exit status " + std::to_string(code) + ") " +
                       step);
}

TResult TPluginProcess::Exec(const std::uint16_t *settings, void *record) {
  if (!loaded_) {
    return loaded_;
  }
  if (child_ == nullptr) {
    return TResult::Fail("the plug-in " + PathToUtf8(path_) + " is no longer running");
  }
  auto *shared = static_cast<TShared *>(shared_);
  std::memcpy(shared->Record, record, sizeof shared->Record);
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
  if (!WriteAll(requests_, request.data(), request.size())) {
    return Ended("in PluginExecKV7", false);
  }
  char answer = 0;
  if (TResult answered = Answer("in PluginExecKV7", &answer, 1); !answered) {
    return answered;
  }
  if (answer != kRan) {
    return Ended("in PluginExecKV7", true);
  }
  std::memcpy(record, shared->Record, sizeof shared->Record);
  return {};
}

TResult TPluginProcess::Unload() {
  if (!loaded_) {
    return loaded_;
  }
  if (child_ == nullptr) {
    return TResult::Fail("the plug-in " + PathToUtf8(path_) + " is no longer running");
  }
  const char request = kUnload;
  if (!WriteAll(requests_, &request, 1)) {
    return Ended("while unloading", false);
  }
  char answer = 0;
  if (TResult answered = Answer("while unloading", &answer, 1); !answered) {
    return answered;
  }
  if (answer != kUnloaded) {
    return Ended("while unloading", true);
  }
  WaitForSingleObject(child_, static_cast<DWORD>(limit_.count()));
  return {};
}

TPluginProcess::~TPluginProcess() {
  CloseIf(requests_);
  CloseIf(answers_);
  if (child_ != nullptr) {
    TerminateProcess(child_, 1);
    WaitForSingleObject(child_, INFINITE);
    CloseIf(child_);
  }
  CloseIf(job_);
  if (shared_ != nullptr) {
    UnmapViewOfFile(shared_);
  }
  CloseIf(mapping_);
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
  FlushStandardOutput();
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
