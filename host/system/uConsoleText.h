// uConsoleText: lumivex-host writes UTF-8; a Windows console shows UTF-16.
// Where standard output or standard error is a console, its text goes there
// through WriteConsoleW, whatever the console's code page; a file or a pipe
// gets the UTF-8 bytes.
#pragma once

#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace lumivex::host {

// A stream buffer that takes UTF-8 and hands whole lines (or what a flush
// asks for) as UTF-16 to a writer; a sequence cut by a flush waits for its
// end, and bytes that are not UTF-8 become U+FFFD.
class TConsoleTextBuf : public std::streambuf {
public:
  using TWriter = std::function<void(std::u16string_view)>;

  explicit TConsoleTextBuf(TWriter writer) : writer_(std::move(writer)) {}
  ~TConsoleTextBuf() override;
  TConsoleTextBuf(const TConsoleTextBuf &) = delete;
  TConsoleTextBuf &operator=(const TConsoleTextBuf &) = delete;

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *text, std::streamsize count) override;
  int sync() override;

private:
  // Hands the pending text to the writer: all of it when whole is true (the
  // buffer is going away); otherwise all but a UTF-8 sequence cut at its end,
  // which stays pending until its remaining bytes arrive.
  void Hand(bool whole);

  TWriter writer_;
  std::string pending_;
};

#if defined(_WIN32)

// While it lives, std::cout and std::cerr write through WriteConsoleW where
// they are consoles; it puts their buffers back when it goes.
class TConsoleText {
public:
  TConsoleText();
  ~TConsoleText();
  TConsoleText(const TConsoleText &) = delete;
  TConsoleText &operator=(const TConsoleText &) = delete;

private:
  struct TStream;
  static constexpr int kStreams = 2;
  std::unique_ptr<TStream> streams_[kStreams];
};

#endif

} // namespace lumivex::host
