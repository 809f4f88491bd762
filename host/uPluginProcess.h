// uPluginProcess: the plug-in loaded and run where a crash cannot take the
// host with it. The system's loader runs a library's own code (its
// relocations, its start-up code) and follows tables that no check of the
// file can vouch for in full; the plug-in's exports run code that may fault.
// So lumivex-host loads and calls the plug-in in a child process of its own
// and takes back only what the plug-in gave: its display name and the
// record's bytes. A child that dies by a signal, exits or stops answering is
// the plug-in's failure, told in one sentence, never the host's crash.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "lumivex/plugin.h"
#include "uLibraryCheck.h"
#include "uResult.h"

namespace lumivex::host {

// How long the child may take to load the plug-in, to give its name or to
// run: a run takes well under a millisecond, a load a few; a child still
// silent after this is stopped.
inline constexpr std::chrono::milliseconds kPluginAnswerLimit{20000};

// The units of a display name taken back: those DisplayName reads, and its end.
inline constexpr std::size_t kNameUnitsKept = 256;

// The plug-in at a path, opened, checked and loaded as TLoadedPlugin does it
// (uPluginLoader.h: the file opened once, held against its headers, loaded
// from that same open file: /proc/self/fd/N), but by a child process forked
// for it, which keeps the library loaded and calls its exports when asked.
// The record is handed over and back through memory the two processes share;
// the child calls the plug-in on those bytes themselves, so the host gets
// back every byte exactly as the plug-in left it.
//
// The child starts with no signal handler of the host's (an interrupt ends it
// as it would end any program, and the host's own handler alone cleans up),
// leaves by _exit (it flushes none of the host's buffers, which are empty
// when it starts, and runs none of its exit handlers), and ends when the host
// ends, however the host ends.
//
// On Windows the child is the running program started again with
// --plugin-process and three inherited handles (RunPluginProcess below):
// the record, name and path in an unnamed file mapping, the requests and the
// answers through two pipes. It runs in a job object that kills it when the
// host ends, with the system's error dialogs off; an exception that ends it
// (an exit status such as 0xC0000005) is told as "crashed (access
// violation, 0xC0000005) in PluginExecKV7" and the like.
class TPluginProcess {
public:
  // Opens and checks the file at path, starts the child, and waits (at most
  // limit for each answer) until it has loaded the plug-in and called
  // PluginNameKV7. Loaded() says whether all went well; else why not in one
  // line: TLoadedPlugin's words for a file that cannot be opened, a damaged
  // library, the loader's refusal or a missing export, and for a child that
  // crashed, exited or did not answer, "the plug-in PATH crashed (SIGSEGV:
  // segmentation fault) while loading" and the like.
  explicit TPluginProcess(const std::filesystem::path &path,
                          std::chrono::milliseconds limit = kPluginAnswerLimit);
  ~TPluginProcess();
  TPluginProcess(const TPluginProcess &) = delete;
  TPluginProcess &operator=(const TPluginProcess &) = delete;

  const TResult &Loaded() const { return loaded_; }
  // Whether loading failed because there is no file at the path.
  bool Missing() const { return missing_; }
  const std::filesystem::path &Path() const { return path_; }
  // The open file the plug-in was loaded from; only when Loaded().
  const TLibraryFile &File() const;
  // PluginNameKV7's answer as far as DisplayName reads it (its first
  // kNameUnitsKept units, up to its end), ended by 0; null when it gave
  // none. Only when Loaded().
  const std::uint16_t *Name() const { return nameGiven_ ? name_.data() : nullptr; }

  // Calls PluginExecKV7 once, as a host calls it: with a cell holding
  // settings (a path ended by 0, or null), on the record's bytes
  // (LUMIVEX_GRID_MIN_SIZE of them). Done: record holds the bytes the
  // plug-in left. Failed (a crash, an exit, no answer in time, or the child
  // gone already): record is untouched and the child is gone.
  TResult Exec(const std::uint16_t *settings, void *record);

  // Unloads the plug-in (its close-down code runs): done, or a crash, an
  // exit or no answer, as for Exec. The plug-in cannot be called after.
  TResult Unload();

private:
  TResult Load();

  std::filesystem::path path_;
  std::chrono::milliseconds limit_;
  std::optional<TLibraryFile> file_;
  std::array<std::uint16_t, kNameUnitsKept + 1> name_{};
  bool nameGiven_ = false;
  TResult loaded_;
  bool missing_ = false;
  TResult Start();
  // Why the child stopped answering during step: it crashed, exited or
  // was silent past the limit (then it is stopped). The child is gone after.
  TResult Ended(const char *step, bool silent);
  // Waits for the child's answer of size bytes: done, or why not.
  TResult Answer(const char *step, void *to, std::size_t size);

#if defined(_WIN32)
  void *child_ = nullptr;    // the child's process handle, while it lives
  void *job_ = nullptr;      // the job that ends it with the host
  void *requests_ = nullptr; // the pipe the host writes requests to
  void *answers_ = nullptr;  // the pipe the host reads answers from
  void *mapping_ = nullptr;  // the file mapping they share
  void *shared_ = nullptr;   // mapped: the record, the name, the path
#else
  void HandOver(std::uint8_t *to, const std::uint8_t *from);
  void TakeBack(std::uint8_t *to, const std::uint8_t *from);

  int child_ = -1;         // its process id, while it lives
  int channel_ = -1;       // the host's end of their socket pair
  int memory_ = -1;        // the file in memory they share (memfd)
  void *shared_ = nullptr; // mapped: the record, then the name
  bool fresh_ = true;      // whether the file is all holes
#endif
};

#if defined(_WIN32)
// Whether the command line is the one TPluginProcess starts its child with
// (the program, --plugin-process and three handles); never shown to people.
bool IsPluginProcess(int argc, const wchar_t *const *argv);
// The child's whole life on such a command line: its exit status.
int RunPluginProcess(int argc, const wchar_t *const *argv);
#endif

} // namespace lumivex::host
